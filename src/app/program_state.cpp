#include "app/program_state.h"

#include <cstdio>

#include "platform/signals.h"
#include "ui/keys.h"
#include "ui/status.h"

ProgramState::ProgramState(Platform platform)
    : io(platform),
      mailReach{io.dir, io.console, settings, statusHooks, ProgramTitle, ProgramVersion, &faults, &io.clock},
      spyEnv{io.dir,       io.console,     settings, statusHooks, bulletins,
             ProgramTitle, ProgramVersion, &mail,    &faults},
      uiContext{io.console, io.keyboard, io.background, io.clock, io.dir, settings,     ui,
                replay,     display,     spy,           spyEnv,   mail,   ProgramTitle, io.renderer},
      dispatch{io.console, io.speaker, settings, display, replay, spy, spyEnv, mail, mailReach} {}

bool ProgramState::stopRequested() const { return stopSignalled(); }

void ProgramState::useCharset(Charset charset) {
    textCharset.setCharset(charset);
    // Code page 437 takes every byte as it is: no decoder on the way.
    dispatch.text = charset == Charset::Cp437 ? nullptr : &textCharset;
}

void ProgramState::useRunOptions(const RunOptions& run) {
    useCharset(run.charset);
    kissPort = run.kissPort;
    onePortChosen = run.kissPortGiven && run.kissPort != AllKissPorts;
    // Watching every port, the screen says which one a frame came on.
    dispatch.portPrefix = run.kissPort == AllKissPorts;
    dispatch.aprs = run.aprs;
    mail.partial.maxFiles = run.partialFiles;
    mail.partial.maxBytes = run.partialMb << 20;
    storesNothing = run.noStore;
    ui.storesNothing = run.noStore;
    headerSearch = run.headerSearch;
    dataSearch = run.dataSearch;
    hintsToStandardError = run.plain;
}

void ProgramState::giveAprsHint() {
    if (!display.aprsHintDue) return;
    display.aprsHintDue = false;
    if (hintsToStandardError) {
        std::fputs("veskterm: APRS packets on the channel: --aprs shows them decoded\n", stderr);
        return;
    }
    TextScreen& con = console();
    const uint8_t attribute = con.attribute();
    if (con.column() != 1) con.endLine();
    con.setAttribute(settings.Farbe_Systemmeldung);
    con.write("APRS-Pakete auf dem Kanal: mit --aprs werden sie entschl\x81sselt gezeigt");
    con.endLine();
    con.setAttribute(attribute);
}

void ProgramState::drawStatus() { ::drawStatus(uiContext); }

void ProgramStatusHooks::drawStatus() { st_.drawStatus(); }

void ProgramStatusHooks::pause(std::string_view message) { ::pause(st_.uiContext, message); }

int ProgramStatusHooks::trafficWindowHeight() const { return ::trafficWindowHeight(st_.io.console); }

MailResult MailBulletinSink::storeBulletin(std::string_view basePath, std::string_view pathHead,
                                           FileHeaderInfo& header) {
    return writeMail(st_.mail, st_.mailReach.at(st_.frameTime), basePath, pathHead, header);
}
