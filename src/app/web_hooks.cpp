#include "app/web_hooks.h"

#include "app/program_state.h"
#include "ui/status.h"

void WebHooks::tick(ProgramState& st, const HostLink& link) {
    const int64_t now = st.io.clock.monotonicMs();
    if (!publisher_.due(now)) return;
    // Page 1 as the status window would show it, whatever page the user
    // looks at and whatever is being typed.
    UiState page1 = st.ui;
    page1.statusPage = 1;
    page1.editActive = false;
    page1.editTarget = nullptr;
    const UiContext ui{statusScreen_, st.io.keyboard, st.io.background, st.io.clock, st.io.dir,
                       st.settings,   page1,          st.replay,        st.display,  st.spy,
                       st.spyEnv,     st.mail,        st.ProgramTitle};
    drawStatus(ui);
    const WebSources sources{st.settings,       st.display,     st.spy,    st.mail, link.up(),
                             link.generation(), &statusScreen_, database_, mqtt_};
    publisher_.publish(sources, st.io.clock.moment().unixMicros, now);
}
