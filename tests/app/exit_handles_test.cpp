// The end of a run that has no file handle left: the spy file and the
// broadcast data files kept open are closed first, so that the state files
// and Vesk.Ini are written all the same.
#include <gtest/gtest.h>

#include "mail/broadcast.h"
#include "spy/connection_table.h"
#include "spy/spy_files.h"
#include "support/broadcast_builder.h"
#include "support/channel_builder.h"
#include "support/file_handles.h"
#include "support/whole_program.h"

namespace {

TEST(ExitWithoutHandles, TheFilesKeptOpenGiveWayToTheStatesAndTheSettings) {
    WholeProgram w("Spy=true\r\nBeep=false\r\n");
    // Nine frames: the first leaves the ring for the spy file.
    for (int n = 0; n < 9; ++n)
        w.play(channel::iFrame("DL1ABC", "DB0XYZ", 0, n % 8, "Hallo " + std::to_string(n) + "\r"));
    pacsat::Bulletin a, b;
    a.body = b.body = std::string(1000, 'x');
    b.fileNumber = 0x12B;
    const std::vector<ax25::Bytes> fa = pacsat::chunks(pacsat::bulletinFile(a), a.fileNumber, 100);
    const std::vector<ax25::Bytes> fb = pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 100);
    w.play(channel::broadcastFrame("DB0ABC-12", fa[0]));
    w.play(channel::broadcastFrame("DB0ABC-12", fb[0]));
    w.play(channel::broadcastFrame("DB0ABC-12", fb[1]));
    // Another part of the program found no handle: the data files gave way.
    releaseDataFiles(w.st.mail);
    flushSpyFiles(w.st.spy, w.st.spyEnv);
    ASSERT_GE(w.st.spy.files.fd, 0) << "the spy file is kept open";
    w.st.settings.Binaer = true;  // changed during the run: saved at the end
    {
        NoFileHandles none;
        w.end();
    }
    EXPECT_EQ(w.temp.read("BBS/0000012A.$WR").size(), 345u);
    EXPECT_EQ(w.temp.read("BBS/0000012B.$WR").size(), 345u);
    EXPECT_NE(w.temp.read("Vesk.Ini").find("\r\nBinaer=true\r\n"), std::string::npos);
    for (const std::string& line : w.trafficLines())
        EXPECT_EQ(line.find("nicht schreiben"), std::string::npos) << line;
    const std::string spy = "SPY/" + std::to_string(connectionIdOf("DB0XYZ", "DL1ABC")) + ".TXT";
    for (int n = 0; n < 9; ++n)
        EXPECT_NE(w.temp.read(spy).find("Hallo " + std::to_string(n) + "\r"), std::string::npos) << n;
}

}  // namespace
