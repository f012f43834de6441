// APRS symbol names: the primary table ('/') and the alternate table ('\\',
// also under an overlay character), one entry per symbol code, each with the
// name the screen shows and the English name of the JSON lines.
#include <span>

#include "decoders/aprs.h"

namespace {

struct SymbolName {
    char code;
    std::string_view screen;   // code page 437
    std::string_view english;  // ASCII
};

// clang-format off
constexpr SymbolName PrimarySymbols[] = {
    {'!', "Polizei", "Police"},                        {'#', "Digipeater", "Digipeater"},
    {'$', "Telefon", "Phone"},                         {'%', "DX-Cluster", "DX cluster"},
    {'&', "HF-Gateway", "HF gateway"},                 {'\'', "Kleinflugzeug", "Small aircraft"},
    {'(', "Mobile Satellitenstation", "Mobile satellite station"},
    {')', "Rollstuhl", "Wheelchair"},                  {'*', "Schneemobil", "Snowmobile"},
    {'+', "Rotes Kreuz", "Red Cross"},                 {',', "Pfadfinder", "Boy Scouts"},
    {'-', "Haus", "House"},                            {'.', "X", "X"},
    {'/', "Roter Punkt", "Red dot"},                   {'0', "Kreis 0", "Circle 0"},
    {'1', "Kreis 1", "Circle 1"},                      {'2', "Kreis 2", "Circle 2"},
    {'3', "Kreis 3", "Circle 3"},                      {'4', "Kreis 4", "Circle 4"},
    {'5', "Kreis 5", "Circle 5"},                      {'6', "Kreis 6", "Circle 6"},
    {'7', "Kreis 7", "Circle 7"},                      {'8', "Kreis 8", "Circle 8"},
    {'9', "Kreis 9", "Circle 9"},                      {':', "Feuer", "Fire"},
    {';', "Zeltplatz", "Campground"},                  {'<', "Motorrad", "Motorcycle"},
    {'=', "Lokomotive", "Railroad engine"},            {'>', "Auto", "Car"},
    {'?', "Dateiserver", "File server"},               {'@', "Hurrikan-Vorhersage", "Hurricane prediction"},
    {'A', "Sanit\x84tsstation", "Aid station"},        {'B', "Mailbox", "BBS"},
    {'C', "Kanu", "Canoe"},                            {'E', "Beobachter", "Eyeball"},
    {'F', "Traktor", "Tractor"},                       {'G', "Gitterfeld", "Grid square"},
    {'H', "Hotel", "Hotel"},                           {'I', "TCP/IP", "TCP/IP"},
    {'K', "Schule", "School"},                         {'L', "PC-Benutzer", "PC user"},
    {'M', "MacAPRS", "MacAPRS"},                       {'N', "NTS-Station", "NTS station"},
    {'O', "Ballon", "Balloon"},                        {'P', "Polizei", "Police"},
    {'R', "Wohnmobil", "Recreational vehicle"},        {'S', "Raumf\x84hre", "Space shuttle"},
    {'T', "SSTV", "SSTV"},                             {'U', "Bus", "Bus"},
    {'V', "ATV", "ATV"},                               {'W', "Wetterdienst", "Weather service"},
    {'X', "Hubschrauber", "Helicopter"},               {'Y', "Segelboot", "Sailboat"},
    {'Z', "WinAPRS", "WinAPRS"},                       {'[', "Person", "Person"},
    {'\\', "Peilstation", "DF station"},               {']', "Post", "Post office"},
    {'^', "Gro\xE1" "flugzeug", "Large aircraft"},     {'_', "Wetterstation", "Weather station"},
    {'`', "Parabolantenne", "Dish antenna"},           {'a', "Krankenwagen", "Ambulance"},
    {'b', "Fahrrad", "Bicycle"},                       {'c', "Einsatzleitung", "Incident command post"},
    {'d', "Feuerwehr", "Fire department"},             {'e', "Pferd", "Horse"},
    {'f', "Feuerwehrauto", "Fire truck"},              {'g', "Segelflugzeug", "Glider"},
    {'h', "Krankenhaus", "Hospital"},                  {'i', "Insel", "Island"},
    {'j', "Jeep", "Jeep"},                             {'k', "Lastwagen", "Truck"},
    {'l', "Laptop", "Laptop"},                         {'m', "Mic-E-Repeater", "Mic-E repeater"},
    {'n', "Knoten", "Node"},                           {'o', "Einsatzzentrale", "Emergency operations center"},
    {'p', "Hund", "Dog"},                              {'q', "Gitterfeld", "Grid square"},
    {'r', "Repeater", "Repeater"},                     {'s', "Motorboot", "Motorboat"},
    {'t', "Autohof", "Truck stop"},                    {'u', "Sattelzug", "Semi truck"},
    {'v', "Kleinbus", "Van"},                          {'w', "Wasserstation", "Water station"},
    {'x', "X-APRS", "X-APRS"},                         {'y', "Yagi am Haus", "Yagi at house"},
};

constexpr SymbolName AlternateSymbols[] = {
    {'!', "Notfall", "Emergency"},                     {'#', "Digipeater", "Digipeater"},
    {'$', "Bank", "Bank"},                             {'%', "Kraftwerk", "Power plant"},
    {'&', "Gateway", "Gateway"},                       {'\'', "Unfallstelle", "Crash site"},
    {'(', "Bew\x94lkt", "Cloudy"},                     {')', "Firenet", "Firenet"},
    {'*', "Schnee", "Snow"},                           {'+', "Kirche", "Church"},
    {',', "Pfadfinderin", "Girl Scouts"},              {'-', "Haus (KW)", "House (HF)"},
    {'.', "Ungenaue Position", "Ambiguous position"},  {'/', "Wegpunkt", "Waypoint"},
    {'0', "Kreis", "Circle"},                          {'8', "WLAN", "Network node"},
    {'9', "Tankstelle", "Gas station"},                {':', "Hagel", "Hail"},
    {';', "Park", "Park"},                             {'<', "Sturmwarnung", "Weather advisory"},
    {'>', "Fahrzeug", "Vehicle"},                      {'?', "Info-Kiosk", "Info kiosk"},
    {'@', "Hurrikan", "Hurricane"},                    {'A', "Kiste", "Box"},
    {'B', "Schneetreiben", "Blowing snow"},            {'C', "K\x81stenwache", "Coast Guard"},
    {'D', "Nieselregen", "Drizzle"},                   {'E', "Rauch", "Smoke"},
    {'F', "Eisregen", "Freezing rain"},                {'G', "Schneeschauer", "Snow shower"},
    {'H', "Dunst", "Haze"},                            {'I', "Regenschauer", "Rain shower"},
    {'J', "Blitz", "Lightning"},                       {'K', "Kenwood", "Kenwood"},
    {'L', "Leuchtturm", "Lighthouse"},                 {'M', "MARS", "MARS"},
    {'N', "Navigationsboje", "Navigation buoy"},       {'O', "Rakete", "Rocket"},
    {'P', "Parkplatz", "Parking"},                     {'Q', "Erdbeben", "Earthquake"},
    {'R', "Restaurant", "Restaurant"},                 {'S', "Satellit", "Satellite"},
    {'T', "Gewitter", "Thunderstorm"},                 {'U', "Sonnig", "Sunny"},
    {'V', "VORTAC", "VORTAC"},                         {'W', "Wetterdienst", "Weather service"},
    {'X', "Apotheke", "Pharmacy"},                     {'Y', "Funkger\x84t", "Radio"},
    {'[', "Wolkenwand", "Wall cloud"},                 {'^', "Flugzeug", "Aircraft"},
    {'_', "Wetterstation", "Weather station"},         {'`', "Regen", "Rain"},
    {'a', "ARES", "ARES"},                             {'b', "Staubsturm", "Dust storm"},
    {'c', "Katastrophenschutz", "Civil defense"},      {'d', "DX-Meldung", "DX spot"},
    {'e', "Graupel", "Sleet"},                         {'f', "Trichterwolke", "Funnel cloud"},
    {'g', "Sturm", "Gale"},                            {'h', "Funkladen", "Ham store"},
    {'i', "Punkt von Interesse", "Point of interest"}, {'j', "Baustelle", "Work zone"},
    {'k', "Gel\x84ndewagen", "Off-road vehicle"},      {'m', "Wegweiser", "Sign"},
    {'n', "Dreieck", "Triangle"},                      {'o', "Kleiner Kreis", "Small circle"},
    {'p', "Teilweise bew\x94lkt", "Partly cloudy"},    {'r', "Toiletten", "Restrooms"},
    {'s', "Schiff", "Ship"},                           {'t', "Tornado", "Tornado"},
    {'u', "Lastwagen", "Truck"},                       {'v', "Kleinbus", "Van"},
    {'w', "\x9A" "berschwemmung", "Flooding"},         {'y', "Skywarn", "Skywarn"},
    {'z', "Notunterkunft", "Shelter"},                 {'{', "Nebel", "Fog"},
};
// clang-format on

// The symbol's entry; null for codes without a name and tables that are none.
const SymbolName* symbolOf(char table, char code) {
    std::span<const SymbolName> names;
    if (table == '/')
        names = PrimarySymbols;
    else if (table == '\\' || (table >= '0' && table <= '9') || (table >= 'A' && table <= 'Z'))
        names = AlternateSymbols;
    for (const SymbolName& s : names)
        if (s.code == code) return &s;
    return nullptr;
}

}  // namespace

std::string_view aprsSymbolName(char table, char code) {
    const SymbolName* s = symbolOf(table, code);
    return s ? s->screen : std::string_view();
}

std::string_view aprsSymbolEnglishName(char table, char code) {
    const SymbolName* s = symbolOf(table, code);
    return s ? s->english : std::string_view();
}
