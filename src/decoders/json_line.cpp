#include "decoders/json_line.h"

#include <nlohmann/json.hpp>

#include "decoders/aprs.h"
#include "decoders/aprs_parse.h"
#include "decoders/ax25_raw.h"
#include "platform/cp437.h"
#include "util/name_table.h"

namespace {

using nlohmann::json;

constexpr uint8_t AprsPid = 0xF0;

std::string base64(const ByteReader& bytes) {
    constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = (uint32_t(bytes.at(i)) << 16) | (uint32_t(bytes.at(i + 1)) << 8) | bytes.at(i + 2);
        const std::size_t left = bytes.size() - i;
        out.push_back(Alphabet[(n >> 18) & 63]);
        out.push_back(Alphabet[(n >> 12) & 63]);
        out.push_back(left > 1 ? Alphabet[(n >> 6) & 63] : '=');
        out.push_back(left > 2 ? Alphabet[n & 63] : '=');
    }
    return out;
}

std::string bytesOf(const ByteReader& r) {
    return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

std::string callOf(const Ax25Address& a) {
    char text[9];
    return std::string(text, a.text(text));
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
void put(json& o, const char* key, const AprsValue<T>& v) {
    if (v.state == AprsField::Absent) return;
    if (v.valid())
        o[key] = v.value;
    else
        o[key] = nullptr;
}

template <class T>
void putScaled(json& o, const char* key, const AprsValue<T>& v, double factor) {
    if (v.state == AprsField::Absent) return;
    if (v.valid())
        o[key] = static_cast<double>(v.value) * factor;
    else
        o[key] = nullptr;
}

void putText(json& o, const char* key, const aprs::Field& f, AprsSpan s) {
    if (!s.empty()) o[key] = std::string(f.view(s));
}

json phgOf(const AprsPhg& p, bool strength) {
    if (p.state != AprsField::Valid) return nullptr;
    json o;
    if (strength)
        o["strength"] = p.power;
    else
        o["power_w"] = p.power * p.power;
    o["height_ft"] = 10 << p.height;
    o["gain_db"] = p.gain;
    if (p.directivity == 0)
        o["directivity"] = "omni";
    else
        o["directivity_deg"] = p.directivity * 45;
    return o;
}

json aprsOf(const ByteReader& info, const AprsRecord& r) {
    const aprs::Field f(info);
    json a;
    a["type"] = std::string(nameOf(KindCodes, static_cast<int32_t>(r.kind)));
    a["data_type"] = std::string(1, r.dataType);
    if (r.thirdPartyCount) {
        json headers = json::array();
        for (int k = 0; k < r.thirdPartyCount; ++k) headers.push_back(std::string(f.view(r.thirdParty[k])));
        a["third_party"] = headers;
    }
    if (r.layout == AprsField::Unknown) a["malformed"] = true;
    if (r.kind == AprsKind::Position) a["messaging"] = r.messaging;
    if (r.time.state == AprsField::Unknown) {
        a["time"] = nullptr;
    } else if (r.time.state == AprsField::Valid) {
        json t;
        t["kind"] = std::string(nameOf(TimeKinds, r.time.kind));
        if (r.time.kind == 'm') t["month"] = r.time.month;
        if (r.time.kind != 'h') t["day"] = r.time.day;
        t["hour"] = r.time.hour;
        t["minute"] = r.time.minute;
        if (r.time.kind == 'h') t["second"] = r.time.second;
        a["time"] = t;
    }
    const AprsPosition& p = r.position;
    if (p.state == AprsField::Unknown) {
        a["latitude_deg"] = nullptr;
        a["longitude_deg"] = nullptr;
    } else if (p.state == AprsField::Valid) {
        a["latitude_deg"] = p.latitude / 600000.0;
        a["longitude_deg"] = p.longitude / 600000.0;
        a["ambiguity"] = p.ambiguity;
        a["compressed"] = p.compressed;
    }
    if (p.symbolCode) {
        a["symbol"] = std::string{p.symbolTable, p.symbolCode};
        const std::string_view name = aprsSymbolName(p.symbolTable, p.symbolCode);
        if (!name.empty()) a["symbol_name"] = cp437ToUtf8(name);
    }
    put(a, "course_deg", r.course);
    put(a, "speed_knots", r.speed);
    put(a, "altitude_ft", r.altitude);
    put(a, "bearing_deg", r.bearing);
    put(a, "nrq", r.nrq);
    put(a, "range_miles", r.range);
    if (r.phg.state != AprsField::Absent) a["phg"] = phgOf(r.phg, false);
    if (r.dfs.state != AprsField::Absent) a["dfs"] = phgOf(r.dfs, true);
    if (r.kind == AprsKind::MicE) {
        json m;
        switch (r.micE.messageKind) {
            case MicEMessageKind::Standard:
                m["message"] = "M" + std::to_string(7 - r.micE.message);
                break;
            case MicEMessageKind::Custom:
                m["message"] = "C" + std::to_string(7 - r.micE.message);
                break;
            case MicEMessageKind::Emergency:
                m["message"] = "emergency";
                break;
            case MicEMessageKind::Unknown:
                m["message"] = nullptr;
                break;
        }
        if (!r.micE.manufacturer.empty()) m["manufacturer"] = std::string(r.micE.manufacturer);
        a["mic_e"] = m;
    }
    if (r.weather.present) {
        const AprsWeather& w = r.weather;
        json x = json::object();
        put(x, "wind_direction_deg", w.windDirection);
        put(x, "wind_speed_mph", w.windSpeed);
        put(x, "wind_gust_mph", w.gust);
        put(x, "temperature_f", w.temperature);
        putScaled(x, "rain_1h_in", w.rainHour, 0.01);
        putScaled(x, "rain_24h_in", w.rainDay, 0.01);
        putScaled(x, "rain_midnight_in", w.rainMidnight, 0.01);
        put(x, "humidity_pct", w.humidity);
        putScaled(x, "pressure_hpa", w.pressure, 0.1);
        put(x, "luminosity_w_m2", w.luminosity);
        put(x, "snow_24h_in", w.snow);
        put(x, "rain_counter", w.rainCounter);
        a["weather"] = x;
    }
    if (r.kind == AprsKind::Object || r.kind == AprsKind::Item) {
        putText(a, "name", f, r.name);
        a["killed"] = r.killed;
    }
    putText(a, "addressee", f, r.addressee);
    putText(a, "message_id", f, r.messageId);
    putText(a, "reply_ack", f, r.replyAck);
    putText(a, "group", f, r.group);
    if (r.kind == AprsKind::Telemetry) {
        json t;
        putText(t, "sequence", f, r.telemetry.sequence);
        json values = json::array();
        for (const AprsValue<double>& v : r.telemetry.analog) {
            if (v.state == AprsField::Absent) break;
            if (v.valid())
                values.push_back(v.value);
            else
                values.push_back(nullptr);
        }
        t["analog"] = values;
        if (r.telemetry.bits.valid()) {
            std::string bits;
            for (int k = 7; k >= 0; --k) bits.push_back((r.telemetry.bits.value >> k) & 1 ? '1' : '0');
            t["bits"] = bits;
        } else if (r.telemetry.bits.state == AprsField::Unknown) {
            t["bits"] = nullptr;
        }
        a["telemetry"] = t;
    }
    putText(a, "query", f, r.queryType);
    putText(a, "text", f, r.text);
    return a;
}

constexpr std::string_view CommandResponseNames[] = {"command", "response", "v1"};

}  // namespace

void formatJsonLine(const Ax25Frame& f, const JsonLineOptions& options, std::string& out) {
    json o;
    char stamp[32];
    o["time"] = std::string(stamp, isoTime(options.time, options.utcOffsetMinutes, stamp));
    o["port"] = f.port;
    o["kiss"] = f.kind == FrameKind::KissCommand ? "command" : f.smack ? "smack" : "data";
    o["length"] = f.length;
    o["damaged"] = f.kind == FrameKind::Data && !f.whole();
    if (!f.whole()) {
        if (f.kind == FrameKind::KissCommand)
            o["kiss_command"] = f.kissCommand;
        else
            o["damage"] = std::string(damageCode(f.damage));
        o["frame_base64"] = base64(f.ax25);
    } else {
        o["source"] = callOf(f.source);
        o["destination"] = callOf(f.destination);
        json path = json::array();
        for (int k = 0; k < f.digipeaterCount; ++k)
            path.push_back({{"call", callOf(f.digipeaters[k])}, {"repeated", f.digipeaters[k].cBit}});
        o["path"] = path;
        o["control"] = std::string(f.controlName());
        if (f.isInformation() || f.isSupervisory()) o["nr"] = f.nr();
        if (f.isInformation()) o["ns"] = f.ns();
        o["poll_final"] = f.pollFinal();
        o["command_response"] = std::string(CommandResponseNames[static_cast<int>(f.commandResponse())]);
        if (f.hasPid) o["pid"] = f.pid;
        if (isValidUtf8(f.info)) o["info"] = bytesOf(f.info);
        o["info_base64"] = base64(f.info);
        if (options.aprs && f.isUi() && f.pid == AprsPid && isAprsInformation(f.info)) {
            AprsRecord record;
            std::string destination = callOf(f.destination);
            if (parseAprs(f.info, destination, record)) o["aprs"] = aprsOf(f.info, record);
        }
    }
    // Texts inside the APRS fields may hold bytes that are no UTF-8: they
    // become U+FFFD there (the whole field is in info_base64).
    out += o.dump(-1, ' ', false, json::error_handler_t::replace);
}

void formatJsonLine(ByteReader kissFrame, const JsonLineOptions& options, std::string& out) {
    Ax25Frame f;
    readAx25Frame(kissFrame, f);
    formatJsonLine(f, options, out);
}
