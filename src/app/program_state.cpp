#include "app/program_state.h"

#include "platform/signals.h"
#include "ui/keys.h"
#include "ui/status.h"

ProgramState::ProgramState(Platform platform)
    : io(platform),
      mailReach{io.dir, io.console, settings, statusHooks, ProgramTitle, ProgramVersion},
      spyEnv{io.dir, io.console, settings, statusHooks, bulletins, ProgramTitle, ProgramVersion, &mail},
      uiContext{io.console, io.keyboard, io.background, io.clock, io.dir, settings,    ui,
                replay,     display,     spy,           spyEnv,   mail,   ProgramTitle},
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
    dispatch.aprs = run.aprs;
}

void ProgramState::drawStatus() { ::drawStatus(uiContext); }

void ProgramStatusHooks::drawStatus() { st_.drawStatus(); }

void ProgramStatusHooks::pause(std::string_view message) { ::pause(st_.uiContext, message); }

int ProgramStatusHooks::trafficWindowHeight() const { return ::trafficWindowHeight(st_.io.console); }

MailResult MailBulletinSink::storeBulletin(std::string_view basePath, std::string_view pathHead,
                                           FileHeaderInfo& header) {
    return writeMail(st_.mail, st_.mailReach.at(st_.frameTime), basePath, pathHead, header);
}
