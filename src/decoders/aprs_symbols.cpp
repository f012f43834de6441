// APRS symbol names: the primary table ('/') and the alternate table ('\\',
// also under an overlay character), one entry per symbol code.
#include "decoders/aprs.h"
#include "util/name_table.h"

namespace {

// clang-format off
constexpr NameEntry PrimarySymbols[] = {
    {'!', "Polizei"},          {'#', "Digipeater"},         {'$', "Telefon"},
    {'%', "DX-Cluster"},       {'&', "HF-Gateway"},         {'\'', "Kleinflugzeug"},
    {'(', "Mobile Satellitenstation"}, {')', "Rollstuhl"},  {'*', "Schneemobil"},
    {'+', "Rotes Kreuz"},      {',', "Pfadfinder"},         {'-', "Haus"},
    {'.', "X"},                {'/', "Roter Punkt"},        {'0', "Kreis 0"},
    {'1', "Kreis 1"},          {'2', "Kreis 2"},            {'3', "Kreis 3"},
    {'4', "Kreis 4"},          {'5', "Kreis 5"},            {'6', "Kreis 6"},
    {'7', "Kreis 7"},          {'8', "Kreis 8"},            {'9', "Kreis 9"},
    {':', "Feuer"},            {';', "Zeltplatz"},          {'<', "Motorrad"},
    {'=', "Lokomotive"},       {'>', "Auto"},               {'?', "Dateiserver"},
    {'@', "Hurrikan-Vorhersage"}, {'A', "Sanit\x84tsstation"}, {'B', "Mailbox"},
    {'C', "Kanu"},             {'E', "Beobachter"},         {'F', "Traktor"},
    {'G', "Gitterfeld"},       {'H', "Hotel"},              {'I', "TCP/IP"},
    {'K', "Schule"},           {'L', "PC-Benutzer"},        {'M', "MacAPRS"},
    {'N', "NTS-Station"},      {'O', "Ballon"},             {'P', "Polizei"},
    {'R', "Wohnmobil"},        {'S', "Raumf\x84hre"},       {'T', "SSTV"},
    {'U', "Bus"},              {'V', "ATV"},                {'W', "Wetterdienst"},
    {'X', "Hubschrauber"},     {'Y', "Segelboot"},          {'Z', "WinAPRS"},
    {'[', "Person"},           {'\\', "Peilstation"},       {']', "Post"},
    {'^', "Gro\xE1" "flugzeug"}, {'_', "Wetterstation"},    {'`', "Parabolantenne"},
    {'a', "Krankenwagen"},     {'b', "Fahrrad"},            {'c', "Einsatzleitung"},
    {'d', "Feuerwehr"},        {'e', "Pferd"},              {'f', "Feuerwehrauto"},
    {'g', "Segelflugzeug"},    {'h', "Krankenhaus"},        {'i', "Insel"},
    {'j', "Jeep"},             {'k', "Lastwagen"},          {'l', "Laptop"},
    {'m', "Mic-E-Repeater"},   {'n', "Knoten"},             {'o', "Einsatzzentrale"},
    {'p', "Hund"},             {'q', "Gitterfeld"},         {'r', "Repeater"},
    {'s', "Motorboot"},        {'t', "Autohof"},            {'u', "Sattelzug"},
    {'v', "Kleinbus"},         {'w', "Wasserstation"},      {'x', "X-APRS"},
    {'y', "Yagi am Haus"},
};

constexpr NameEntry AlternateSymbols[] = {
    {'!', "Notfall"},          {'#', "Digipeater"},         {'$', "Bank"},
    {'%', "Kraftwerk"},        {'&', "Gateway"},            {'\'', "Unfallstelle"},
    {'(', "Bew\x94lkt"},       {')', "Firenet"},            {'*', "Schnee"},
    {'+', "Kirche"},           {',', "Pfadfinderin"},       {'-', "Haus (KW)"},
    {'.', "Ungenaue Position"}, {'/', "Wegpunkt"},          {'0', "Kreis"},
    {'8', "WLAN"},             {'9', "Tankstelle"},         {':', "Hagel"},
    {';', "Park"},             {'<', "Sturmwarnung"},       {'>', "Fahrzeug"},
    {'?', "Info-Kiosk"},       {'@', "Hurrikan"},           {'A', "Kiste"},
    {'B', "Schneetreiben"},    {'C', "K\x81stenwache"},     {'D', "Nieselregen"},
    {'E', "Rauch"},            {'F', "Eisregen"},           {'G', "Schneeschauer"},
    {'H', "Dunst"},            {'I', "Regenschauer"},       {'J', "Blitz"},
    {'K', "Kenwood"},          {'L', "Leuchtturm"},         {'M', "MARS"},
    {'N', "Navigationsboje"},  {'O', "Rakete"},             {'P', "Parkplatz"},
    {'Q', "Erdbeben"},         {'R', "Restaurant"},         {'S', "Satellit"},
    {'T', "Gewitter"},         {'U', "Sonnig"},             {'V', "VORTAC"},
    {'W', "Wetterdienst"},     {'X', "Apotheke"},           {'Y', "Funkger\x84t"},
    {'[', "Wolkenwand"},       {'^', "Flugzeug"},           {'_', "Wetterstation"},
    {'`', "Regen"},            {'a', "ARES"},               {'b', "Staubsturm"},
    {'c', "Katastrophenschutz"}, {'d', "DX-Meldung"},       {'e', "Graupel"},
    {'f', "Trichterwolke"},    {'g', "Sturm"},              {'h', "Funkladen"},
    {'i', "Punkt von Interesse"}, {'j', "Baustelle"},       {'k', "Gel\x84ndewagen"},
    {'m', "Wegweiser"},        {'n', "Dreieck"},            {'o', "Kleiner Kreis"},
    {'p', "Teilweise bew\x94lkt"}, {'r', "Toiletten"},      {'s', "Schiff"},
    {'t', "Tornado"},          {'u', "Lastwagen"},          {'v', "Kleinbus"},
    {'w', "\x9A" "berschwemmung"}, {'y', "Skywarn"},       {'z', "Notunterkunft"},
    {'{', "Nebel"},
};
// clang-format on

}  // namespace

std::string_view aprsSymbolName(char table, char code) {
    const int32_t c = static_cast<uint8_t>(code);
    if (table == '/') return nameOf(PrimarySymbols, c);
    if (table == '\\' || (table >= '0' && table <= '9') || (table >= 'A' && table <= 'Z'))
        return nameOf(AlternateSymbols, c);
    return {};
}
