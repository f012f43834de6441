// The HTML indexes as a browser reads them: headless Chromium renders each
// page, the links in its document are counted against the entries written
// (markup injected by a station would show as more elements), and every
// link leads to a file that exists.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "mail_fixture.h"
#include "support/requirement.h"
#include "support/shell.h"

namespace {

namespace fs = std::filesystem;

std::string chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

// The document Chromium builds from the page.
std::string renderedDom(const std::string& browser, const std::string& profile, const std::string& page) {
    const std::string command = "timeout 60 " + browser +
                                " --headless --no-sandbox --disable-gpu --user-data-dir=" + profile +
                                " --dump-dom 'file://" + page + "' 2>/dev/null";
    return shell(command).output;
}

FileHeaderInfo bulletin(const std::string& destination, const std::string& id, const std::string& title) {
    FileHeaderInfo h;
    h.destination = destination;
    h.bulletinId = id;
    h.title = title;
    h.source = "DL1ABC";
    h.distribution = "WW";
    h.fileSize = 100;
    return h;
}

TEST(Browser, EveryIndexRendersItsEntriesAsLinksToFilesThatExist) {
    const std::string browser = chromium();
    REQUIRE_OR_SKIP(!browser.empty(), "chromium is not installed (Debian package chromium)");

    MailStore m;
    struct Mail {
        const char* destination;
        const char* id;
        const char* title;
        int day;
    };
    const Mail mails[] = {
        {"ALL", "1111DB0ABC", "Relais wieder QRV", 21},
        {"ALL", "2222DB0ABC",
         "Gr\x81\xE1"
         "e & <Tsch\x81ss>",
         21},
        {"DL1XYZ", "", "Ohne ID", 21},
        {"../x", "\"><b>bold</b>", "<a href=\"http://example.invalid/\">Klick</a>", 22},
        {"a/b\"onmouseover=\"x", "\"onclick=\"x", "</pre><script>alert(1)</script>", 22},
    };
    std::map<std::string, int> entries;  // index page -> entries written to it
    for (const Mail& mail : mails) {
        m.now.day = mail.day;
        m.temp.write("$mspy$1.$DT", "body\r\n");
        FileHeaderInfo h = bulletin(mail.destination, mail.id, mail.title);
        ASSERT_EQ(writeMail(*m.st, m.env(), "$mspy$1", "Vesk", h), MailResult::Stored) << mail.destination;
        ++entries["BBS/" + h.destination.str() + "/INDEX.HTM"];
        ++entries["BBS/199612" + std::to_string(mail.day) + ".htm"];
    }

    const std::string profile = m.temp.file("chromium-profile");
    const std::set<std::string> allowedTags = {"html", "head", "title", "body", "h1", "a", "p", "pre", "br"};
    const std::regex tag("<([a-zA-Z][a-zA-Z0-9]*)");
    const std::regex link("<a href=\"([^\"]*)\"");

    auto check = [&](const std::string& page, std::size_t expectedLinks) {
        const std::string dom = renderedDom(browser, profile, m.temp.file(page));
        ASSERT_NE(dom.find("<html>"), std::string::npos) << page << ": nothing rendered";
        for (auto it = std::sregex_iterator(dom.begin(), dom.end(), tag); it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(allowedTags.count((*it)[1].str())) << page << ": element <" << (*it)[1] << ">";
        std::size_t links = 0;
        for (auto it = std::sregex_iterator(dom.begin(), dom.end(), link); it != std::sregex_iterator();
             ++it) {
            ++links;
            const fs::path target =
                (fs::path(m.temp.file(page)).parent_path() / (*it)[1].str()).lexically_normal();
            EXPECT_TRUE(fs::is_regular_file(target)) << page << " links to missing " << (*it)[1];
            EXPECT_EQ(target.string().rfind(m.temp.file("BBS/"), 0), 0u)
                << page << " leads outside: " << target;
        }
        EXPECT_EQ(links, expectedLinks) << page;
    };

    // The meta index links each category and day index once.
    check("BBS/MAIL_IDX.HTM", entries.size());
    // A category or day index: "Rubriken", then per entry its category and its mail.
    for (const auto& [page, count] : entries) check(page, 1 + 2 * static_cast<std::size_t>(count));
    EXPECT_EQ(entries.size(), 6u);  // four categories, two days
}

}  // namespace
