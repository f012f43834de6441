#include "decoders/json_line.h"

#include "decoders/aprs.h"
#include "decoders/aprs_parse.h"
#include "decoders/ax25_raw.h"
#include "util/name_table.h"

namespace {

constexpr uint8_t AprsPid = 0xF0;

void base64Value(JsonWriter& w, const ByteReader& bytes) { w.base64(bytes.data(), bytes.size()); }

void callValue(JsonWriter& w, const Ax25Address& a) {
    char text[9];
    w.value(std::string_view(text, a.text(text)));
}

constexpr NameEntry KindCodes[] = {
    {static_cast<int32_t>(AprsKind::Position), "position"},
    {static_cast<int32_t>(AprsKind::MicE), "mic_e"},
    {static_cast<int32_t>(AprsKind::Object), "object"},
    {static_cast<int32_t>(AprsKind::Item), "item"},
    {static_cast<int32_t>(AprsKind::Message), "message"},
    {static_cast<int32_t>(AprsKind::Ack), "ack"},
    {static_cast<int32_t>(AprsKind::Reject), "reject"},
    {static_cast<int32_t>(AprsKind::Bulletin), "bulletin"},
    {static_cast<int32_t>(AprsKind::Announcement), "announcement"},
    {static_cast<int32_t>(AprsKind::TelemetryNames), "telemetry_names"},
    {static_cast<int32_t>(AprsKind::TelemetryUnits), "telemetry_units"},
    {static_cast<int32_t>(AprsKind::TelemetryEquations), "telemetry_equations"},
    {static_cast<int32_t>(AprsKind::TelemetryBits), "telemetry_bits"},
    {static_cast<int32_t>(AprsKind::Status), "status"},
    {static_cast<int32_t>(AprsKind::Weather), "weather"},
    {static_cast<int32_t>(AprsKind::Telemetry), "telemetry"},
    {static_cast<int32_t>(AprsKind::ThirdParty), "third_party"},
    {static_cast<int32_t>(AprsKind::Capabilities), "capabilities"},
    {static_cast<int32_t>(AprsKind::Query), "query"},
    {static_cast<int32_t>(AprsKind::Other), "other"},
};

constexpr NameEntry TimeKinds[] = {
    {'z', "day_hour_minute_utc"},
    {'/', "day_hour_minute_local"},
    {'h', "hour_minute_second_utc"},
    {'m', "month_day_hour_minute"},
};

// A value under its name: absent leaves the key out, unknown is null.
template <class T>
void put(JsonWriter& w, std::string_view key, const AprsValue<T>& v) {
    if (v.state == AprsField::Absent) return;
    w.key(key);
    if (v.valid())
        w.value(v.value);
    else
        w.value(nullptr);
}

// A value the packet gives in hundredths or tenths of its unit.
template <class T>
void putScaled(JsonWriter& w, std::string_view key, const AprsValue<T>& v, double divisor) {
    if (v.state == AprsField::Absent) return;
    w.key(key);
    if (v.valid())
        w.value(static_cast<double>(v.value) / divisor);
    else
        w.value(nullptr);
}

void putText(JsonWriter& w, std::string_view key, const aprs::Field& f, AprsSpan s) {
    if (!s.empty()) w.member(key, f.view(s));
}

// PHG (power) or DFS (strength), null when it cannot be read.
void writePhg(JsonWriter& w, std::string_view key, const AprsPhg& p, bool strength) {
    if (p.state == AprsField::Absent) return;
    w.key(key);
    if (p.state != AprsField::Valid) return w.value(nullptr);
    w.beginObject();
    if (strength)
        w.member("strength", p.power);
    else
        w.member("power_w", p.power * p.power);
    w.member("height_ft", 10 << p.height);
    w.member("gain_db", p.gain);
    if (p.directivity == 0)
        w.member("directivity", "omni");
    else
        w.member("directivity_deg", p.directivity * 45);
    w.endObject();
}

void writeTime(JsonWriter& w, const AprsTime& t) {
    if (t.state == AprsField::Absent) return;
    w.key("time");
    if (t.state == AprsField::Unknown) return w.value(nullptr);
    w.beginObject();
    w.member("kind", nameOf(TimeKinds, t.kind));
    if (t.kind == 'm') w.member("month", t.month);
    if (t.kind != 'h') w.member("day", t.day);
    w.member("hour", t.hour);
    w.member("minute", t.minute);
    if (t.kind == 'h') w.member("second", t.second);
    w.endObject();
}

void writePosition(JsonWriter& w, const AprsPosition& p) {
    if (p.state == AprsField::Unknown) {
        w.member("latitude_deg", nullptr);
        w.member("longitude_deg", nullptr);
    } else if (p.state == AprsField::Valid) {
        // Ten-thousandths of a minute.
        w.member("latitude_deg", p.latitude / 600000.0);
        w.member("longitude_deg", p.longitude / 600000.0);
        w.member("ambiguity", p.ambiguity);
        w.member("compressed", p.compressed);
    }
    if (p.symbolCode) {
        const char symbol[2] = {p.symbolTable, p.symbolCode};
        w.member("symbol", std::string_view(symbol, 2));
        const std::string_view name = aprsSymbolEnglishName(p.symbolTable, p.symbolCode);
        if (!name.empty()) w.member("symbol_name", name);
    }
}

void writeMicE(JsonWriter& w, const AprsMicE& m) {
    w.key("mic_e");
    w.beginObject();
    w.key("message");
    char code[2] = {0, static_cast<char>('0' + (7 - m.message))};
    switch (m.messageKind) {
        case MicEMessageKind::Standard:
            code[0] = 'M';
            w.value(std::string_view(code, 2));
            break;
        case MicEMessageKind::Custom:
            code[0] = 'C';
            w.value(std::string_view(code, 2));
            break;
        case MicEMessageKind::Emergency:
            w.value("emergency");
            break;
        case MicEMessageKind::Unknown:
            w.value(nullptr);
            break;
    }
    if (!m.manufacturer.empty()) w.member("manufacturer", m.manufacturer);
    w.endObject();
}

void writeAprs(JsonWriter& w, const ByteReader& info, const AprsRecord& r) {
    const aprs::Field f(info);
    w.key("aprs");
    w.beginObject();
    w.member("type", aprsKindCode(r.kind));
    w.member("data_type", std::string_view(&r.dataType, 1));
    if (r.thirdPartyCount) {
        w.key("third_party");
        w.beginArray();
        for (int k = 0; k < r.thirdPartyCount; ++k) w.value(f.view(r.thirdParty[k]));
        w.endArray();
    }
    if (r.layout == AprsField::Unknown) w.member("malformed", true);
    if (r.kind == AprsKind::Position) w.member("messaging", r.messaging);
    writeTime(w, r.time);
    writePosition(w, r.position);
    put(w, "course_deg", r.course);
    put(w, "speed_knots", r.speed);
    put(w, "altitude_ft", r.altitude);
    put(w, "bearing_deg", r.bearing);
    put(w, "nrq", r.nrq);
    put(w, "range_miles", r.range);
    writePhg(w, "phg", r.phg, false);
    writePhg(w, "dfs", r.dfs, true);
    if (r.kind == AprsKind::MicE) writeMicE(w, r.micE);
    if (r.weather.present) {
        w.key("weather");
        writeJsonWeather(w, r.weather);
    }
    if (r.kind == AprsKind::Object || r.kind == AprsKind::Item) {
        putText(w, "name", f, r.name);
        w.member("killed", r.killed);
    }
    putText(w, "addressee", f, r.addressee);
    putText(w, "message_id", f, r.messageId);
    putText(w, "reply_ack", f, r.replyAck);
    putText(w, "group", f, r.group);
    if (r.kind == AprsKind::Telemetry) {
        w.key("telemetry");
        writeJsonTelemetry(w, info, r.telemetry);
    }
    putText(w, "query", f, r.queryType);
    putText(w, "text", f, r.text);
    w.endObject();
}

constexpr std::string_view CommandResponseNames[] = {"command", "response", "v1"};

// The fields of a frame read as AX.25: addresses, control field, PID and
// information field, and the APRS packet it may hold.
void writeAx25(JsonWriter& w, const Ax25Frame& f, const JsonLineOptions& options) {
    w.key("source");
    callValue(w, f.source);
    w.key("destination");
    callValue(w, f.destination);
    w.key("path");
    w.beginArray();
    for (int k = 0; k < f.digipeaterCount; ++k) {
        w.beginObject();
        w.key("call");
        callValue(w, f.digipeaters[k]);
        w.member("repeated", f.digipeaters[k].cBit);
        w.endObject();
    }
    w.endArray();
    w.member("control", f.controlName());
    if (f.isInformation() || f.isSupervisory()) w.member("nr", f.nr());
    if (f.isInformation()) w.member("ns", f.ns());
    if (f.extended) w.member("modulo", 128);
    w.member("poll_final", f.pollFinal());
    w.member("command_response", CommandResponseNames[static_cast<int>(f.commandResponse())]);
    if (f.hasPid) w.member("pid", f.pid);
    if (isValidUtf8(f.info))
        w.member("info", std::string_view(reinterpret_cast<const char*>(f.info.data()), f.info.size()));
    w.key("info_base64");
    base64Value(w, f.info);
    if (options.aprs && f.isUi() && f.pid == AprsPid && isAprsInformation(f.info)) {
        char destination[9];
        AprsRecord record;
        if (parseAprs(f.info, std::string_view(destination, f.destination.text(destination)), record))
            writeAprs(w, f.info, record);
    }
}

}  // namespace

std::string_view aprsKindCode(AprsKind kind) { return nameOf(KindCodes, static_cast<int32_t>(kind)); }

void writeJsonWeather(JsonWriter& w, const AprsWeather& x) {
    w.beginObject();
    put(w, "wind_direction_deg", x.windDirection);
    put(w, "wind_speed_mph", x.windSpeed);
    put(w, "wind_gust_mph", x.gust);
    put(w, "temperature_f", x.temperature);
    putScaled(w, "rain_1h_in", x.rainHour, 100);
    putScaled(w, "rain_24h_in", x.rainDay, 100);
    putScaled(w, "rain_midnight_in", x.rainMidnight, 100);
    put(w, "humidity_pct", x.humidity);
    putScaled(w, "pressure_hpa", x.pressure, 10);
    put(w, "luminosity_w_m2", x.luminosity);
    put(w, "snow_24h_in", x.snow);
    put(w, "rain_counter", x.rainCounter);
    w.endObject();
}

void writeJsonTelemetry(JsonWriter& w, const ByteReader& info, const AprsTelemetry& t) {
    const aprs::Field f(info);
    w.beginObject();
    putText(w, "sequence", f, t.sequence);
    w.key("analog");
    w.beginArray();
    for (const AprsValue<double>& v : t.analog) {
        if (v.state == AprsField::Absent) break;
        if (v.valid())
            w.value(v.value);
        else
            w.value(nullptr);
    }
    w.endArray();
    if (t.bits.valid()) {
        char bits[8];
        for (int k = 7; k >= 0; --k) bits[7 - k] = (t.bits.value >> k) & 1 ? '1' : '0';
        w.member("bits", std::string_view(bits, 8));
    } else if (t.bits.state == AprsField::Unknown) {
        w.member("bits", nullptr);
    }
    w.endObject();
}

void writeJsonFrame(JsonWriter& w, const Ax25Frame& f, const JsonLineOptions& options) {
    w.beginObject();
    w.member("v", JsonFieldsVersion);
    char stamp[32];
    w.member("time", std::string_view(stamp, isoTime(options.time, options.utcOffsetMinutes, stamp)));
    w.member("port", f.port);
    w.member("kiss", f.kind == FrameKind::KissCommand ? "command" : f.smack ? "smack" : "data");
    if (f.kind == FrameKind::KissCommand) w.member("kiss_command", f.kissCommand);
    w.member("length", f.length);
    w.member("damaged", f.kind == FrameKind::Data && !f.whole());
    if (f.whole()) {
        writeAx25(w, f, options);
    } else {
        if (f.kind == FrameKind::Data) w.member("damage", damageCode(f.damage));
        w.key("frame_base64");
        base64Value(w, f.ax25);
    }
    w.endObject();
}

bool formatJsonLine(const Ax25Frame& frame, const JsonLineOptions& options, JsonLine& line) {
    JsonWriter w(line.text, sizeof line.text);
    writeJsonFrame(w, frame, options);
    line.length = w.overflowed() ? 0 : w.size();
    return !w.overflowed();
}

bool formatJsonLine(ByteReader kissFrame, const JsonLineOptions& options, JsonLine& line) {
    Ax25Frame f;
    readAx25Frame(kissFrame, f);
    return formatJsonLine(f, options, line);
}
