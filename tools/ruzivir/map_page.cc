// The page: inline style and script only, so that it opens anywhere without
// a network. Large driver groups fold, and a filter finds a port by name.
#include "map_page.h"

#include <algorithm>
#include <sstream>

namespace ruzivir::tool {

// Renders the collected ports, cards, PCMs and pending writes of a site as one HTML string.
// RenderMapPage writes the sections in page order and leaves ports, driver groups and tables to
// helpers, which escape names and values on the way out. Each port becomes a box that carries its
// own details as JSON in an attribute, and the script reads them from there to fill the side
// panel. The state words below tie the parts together: they are the class names in the style sheet
// as well as the order of the legend and of the counts, so a change here needs the same change in
// kStyle.
const char *const kMapStates[5] = {"available", "defined", "assigned", "not-configurable", "not-present"};

namespace {

// Above this many driver ports the driver groups start folded.
constexpr size_t kOpenGroupsUpTo = 64;

// The side panel has a column of its own, so it never covers a port; only
// below the width of two columns does it move above the map. Names and values
// wrap rather than being cut or spilling out of their boxes.
const char kStyle[] = R"(
body{font:14px/1.35 sans-serif;margin:0;color:#222;background:#fff;overflow-wrap:anywhere}
#layout{display:grid;grid-template-columns:minmax(0,1fr) 260px;gap:16px;padding:16px}
main{min-width:0}
h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:18px 0 6px}
.row{display:flex;flex-wrap:wrap;align-items:flex-start;gap:6px}
.port{box-sizing:border-box;flex:0 0 112px;min-height:46px;padding:4px 6px;border:2px solid;border-radius:6px;cursor:pointer}
.port b{display:block;font-size:13px}
.port small{display:block;font-size:10px}
.available{background:#c8e6c9;border-color:#2e7d32}
.defined{background:#bbdefb;border-color:#1565c0}
.assigned{background:#ffe0b2;border-color:#e65100}
.not-configurable{background:repeating-linear-gradient(45deg,#d7ccc8 0 6px,#bcaaa4 6px 12px);border-color:#5d4037}
.not-present{background:#f5f5f5;border:2px dashed #9e9e9e;color:#757575}
.unknown{background:#ffebee;border:1px dashed #b71c1c;color:#b71c1c}
.card{display:inline-block;box-sizing:border-box;max-width:100%;border:1px solid #888;border-radius:8px;padding:6px 8px;margin:0 8px 8px 0;vertical-align:top}
.card h3{font-size:14px;margin:0}.card p{margin:0 0 6px;font-size:12px;color:#555}
details{margin:4px 0}summary{cursor:pointer}summary .chip{margin-left:6px}
.chip{display:inline-block;padding:0 6px;border:1px solid;border-radius:9px;font-size:12px}
.legend .chip,td .chip{margin:1px 6px 1px 0}
table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}
main td,main th{overflow-wrap:break-word}main td.long{overflow-wrap:anywhere}
#panel{position:sticky;top:16px;align-self:start;box-sizing:border-box;max-height:calc(100vh - 32px);overflow-y:auto;
border:1px solid #888;border-radius:8px;padding:8px;background:#fafafa;font-size:12px}
#panel h2{font-size:14px;margin:0 0 6px}
#panel table{width:100%;table-layout:fixed}#panel th{width:44%}.hidden{display:none}
@media (max-width:640px){#layout{grid-template-columns:minmax(0,1fr)}#panel{position:static;order:-1;max-height:none}}
)";

// Values are set through textContent, so a name holding markup shows as plain text. The filter
// compares in upper case and matches anywhere in the name: "drv1" finds DRV1$ and DRV10$. While it
// holds text, groups with a hit are opened and the others hidden; clearing it shows all groups
// again but leaves them open or folded as they are.
const char kScript[] = R"(
var named=document.getElementById('panel-port'),fields=document.getElementById('fields');
function show(p){named.textContent=p.getAttribute('data-port');fields.textContent='';
var f=JSON.parse(p.getAttribute('data-fields'));for(var k in f){var row=fields.insertRow(),th=document.createElement('th');
th.textContent=k;row.appendChild(th);row.insertCell().textContent=f[k];}}
document.addEventListener('click',function(e){var p=e.target.closest('.port');if(p)show(p);});
document.addEventListener('mouseover',function(e){var p=e.target.closest('.port');if(p)show(p);});
document.getElementById('filter').addEventListener('input',function(){
var q=this.value.toUpperCase();document.querySelectorAll('#drivers details').forEach(function(d){
var any=false;d.querySelectorAll('.port').forEach(function(p){var hit=!q||p.getAttribute('data-port').toUpperCase().indexOf(q)>=0;
p.classList.toggle('hidden',!hit);any=any||hit;});d.classList.toggle('hidden',!any);if(q)d.open=any;});});
)";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Runs of digits compare by their value, everything else character by
// character. Names alike but for leading zeros (DRV02$, DRV2$) fall back to
// plain order, so that the order stays strict.
bool NaturalLess(const std::string &a, const std::string &b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (!IsDigit(a[i]) || !IsDigit(b[j])) {
      // Compared as unsigned, so that bytes above 127 sort after ASCII whether or not char is
      // signed. A digit against a non-digit is decided here too.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i, ++j;
      continue;
    }
    while (i + 1 < a.size() && a[i] == '0' && IsDigit(a[i + 1])) ++i;
    while (j + 1 < b.size() && b[j] == '0' && IsDigit(b[j + 1])) ++j;
    // Leading zeros are skipped by now, but the last digit of a run stays, so "00" still compares
    // as "0".
    size_t endA = i, endB = j;
    while (endA < a.size() && IsDigit(a[endA])) ++endA;
    while (endB < b.size() && IsDigit(b[endB])) ++endB;
    // Without leading zeros the longer run is the larger number, and runs of equal length compare
    // digit by digit. Nothing is converted, so no run is too long to compare. For DRV2$ and DRV10$
    // the lengths are 1 and 2, which gives -1: DRV2$ comes first.
    int byValue = endA - i != endB - j ? (endA - i < endB - j ? -1 : 1) : a.compare(i, endA - i, b, j, endB - j);
    if (byValue != 0) return byValue < 0;
    i = endA, j = endB;
  }
  // Both at their end means equal but for zeros: DRV02$ then precedes DRV2$, and a name is never
  // less than itself, as std::sort requires. Otherwise the name that ended first is the smaller.
  if (i == a.size() && j == b.size()) return a < b;
  return i == a.size();
}

// Serves both element text and attribute values. The single quote is left as it is, so attributes
// filled with the result must be written in double quotes.
std::string Escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// For display only: "not-configurable" reads "not configurable", while the hyphenated form remains
// the class name.
std::string Label(const std::string &state) {
  std::string label = state;
  for (char &c : label)
    if (c == '-') c = ' ';
  return label;
}

void WritePort(std::ostream &out, const MapPort &port) {
  std::string tooltip = port.name + " (" + Label(port.state) + ")";
  // The tooltip keeps the order of port.fields, but this object sorts its keys, so the panel can
  // list them differently. A repeated key shows twice in the tooltip and once in the panel, with
  // its last value.
  nlohmann::json fields = nlohmann::json::object();
  fields["state"] = Label(port.state);
  for (const auto &[key, value] : port.fields) {
    tooltip += "\n" + key + ": " + value;
    fields[key] = value;
  }
  // The state is written as a class name, so it must be one of kMapStates to get a colour. The
  // JSON is escaped as a whole because its quotes would end the attribute; the browser undoes that
  // before the script parses it. Bytes that are not valid UTF-8 are replaced, where dump would
  // otherwise throw. The small line shows the PCM if there is one, else the slot, or the state for
  // a driver port.
  out << "<div class=\"port " << port.state << "\" data-port=\"" << Escape(port.name) << "\" data-slot=\""
      << Escape(port.slot) << "\" data-state=\"" << port.state << "\" title=\"" << Escape(tooltip)
      << "\" data-fields=\"" << Escape(fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      << "\"><b>" << Escape(port.name) << "</b><small>"
      << Escape(port.pcm.empty() ? (port.slot == "driver" ? Label(port.state) : port.slot) : port.pcm)
      << "</small></div>";
}

// Counts the ports by state and leaves out states without any: three available ports and one
// assigned give "3 available" and "1 assigned". A port whose state is not in kMapStates is not
// counted.
std::string Chips(const std::vector<MapPort> &ports) {
  std::string chips;
  for (const char *state : kMapStates) {
    size_t count = 0;
    for (const MapPort &port : ports) count += port.state == state;
    if (count > 0) chips += "<span class=\"chip " + std::string(state) + "\">" + std::to_string(count) + " " + Label(state) + "</span>";
  }
  return chips;
}

// The not-configurable ports, which have no driver, first; then the drivers.
std::vector<const MapGroup *> GroupsInOrder(const std::vector<MapGroup> &groups) {
  // The pointers lead into the caller's groups, which must outlive the result.
  std::vector<const MapGroup *> ordered;
  for (const MapGroup &group : groups) ordered.push_back(&group);
  // The first port decides for its whole group, and an empty group counts as one with a driver.
  auto fixed = [](const MapGroup *g) { return !g->ports.empty() && g->ports.front().state == "not-configurable"; };
  std::stable_sort(ordered.begin(), ordered.end(), [&fixed](const MapGroup *a, const MapGroup *b) {
    // Titles are compared only between groups of the same kind. Groups with equal titles keep
    // their given order, since the sort is stable.
    return fixed(a) != fixed(b) ? fixed(a) : NaturalLess(a->title, b->title);
  });
  return ordered;
}

void WriteDrivers(std::ostream &out, const MapData &data) {
  // The total is needed before the first group is written, as it decides for all of them together:
  // with 64 ports every group starts open, with 65 every group starts folded.
  size_t total = 0;
  for (const MapGroup &group : data.driverGroups) total += group.ports.size();
  out << "<h2>Driver ports (" << total << ")</h2>\n<p><input id=\"filter\" placeholder=\"find a driver port\"></p>\n"
      << "<div id=\"drivers\">\n";
  if (data.driverGroups.empty()) out << "<p>none</p>\n";
  for (const MapGroup *group : GroupsInOrder(data.driverGroups)) {
    out << "<details" << (total <= kOpenGroupsUpTo ? " open" : "") << "><summary><b>" << Escape(group->title) << "</b>"
        << Chips(group->ports) << "</summary><div class=\"row\">";
    for (const MapPort &port : group->ports) WritePort(out, port);
    out << "</div></details>\n";
  }
  out << "</div>\n";
}

// Words in the tables stay whole while the table fits: a narrow window
// narrows the columns with room to spare. Only a cell with a word longer than
// this, or a path (best after its slashes), may break anywhere.
constexpr size_t kWholeWordUpTo = 16;

// Only a space ends a word, and length is counted in bytes: 16 in a row still fit, the 17th makes
// the word long.
bool HasLongWord(const std::string &text) {
  size_t run = 0;
  for (char c : text) {
    run = c == ' ' ? 0 : run + 1;
    if (run > kWholeWordUpTo) return true;
  }
  return false;
}

std::string Cell(const std::string &text) {
  return (HasLongWord(text) ? "<td class=\"long\">" : "<td>") + Escape(text) + "</td>";
}

// Escapes one character at a time so that the break hints can go in between as real tags; escaping
// the finished text would turn them into visible text.
std::string PathCell(const std::string &path) {
  std::string cell = "<td class=\"long\">";
  for (char c : path) cell += Escape(std::string(1, c)) + (c == '/' ? "<wbr>" : "");
  return cell + "</td>";
}

// Returns a reference, so a missing PCM needs an empty list that outlives the call: the static
// one.
const std::vector<std::string> &ListOf(const std::map<std::string, std::vector<std::string>> &lists, const std::string &pcm) {
  static const std::vector<std::string> kNone;
  auto it = lists.find(pcm);
  return it == lists.end() ? kNone : it->second;
}

// A PCM whose list names no port the site has is shown too, with those names
// marked: they are what keeps a port from coming out assigned.
void WritePcms(std::ostream &out, const MapData &data) {
  std::vector<std::string> pcms;
  for (const auto &[pcm, ports] : data.pcms) pcms.push_back(pcm);
  // A PCM may be in both maps; the count keeps it from getting two rows.
  for (const auto &[pcm, names] : data.unknownPcmPorts)
    if (data.pcms.count(pcm) == 0) pcms.push_back(pcm);
  // The maps deliver their keys in plain byte order, so the merged names need sorting even when
  // nothing was added.
  std::sort(pcms.begin(), pcms.end(), NaturalLess);
  out << "<h2>PCMs</h2>\n";
  if (pcms.empty()) {
    out << "<p>No port is assigned to a PCM.</p>\n";
    return;
  }
  out << "<table id=\"pcms\"><tr><th>PCM</th><th>ports</th></tr>\n";
  for (const std::string &pcm : pcms) {
    // Collects finished HTML, already escaped, which goes into the row as it is. Long words are
    // looked for in the raw names instead, because entities and the span's markup would add to
    // their length.
    std::string list;
    bool longWord = false;
    for (const std::string &port : ListOf(data.pcms, pcm)) {
      list += (list.empty() ? "" : ", ") + Escape(port);
      longWord = longWord || HasLongWord(port);
    }
    for (const std::string &name : ListOf(data.unknownPcmPorts, pcm))
      list += (list.empty() ? "" : ", ") + std::string("<span class=\"chip unknown\" data-unknown-port=\"") + Escape(name) +
              "\" title=\"no present, defined port carries this name: opening binds nothing to it\">" + Escape(name) +
              " (no such port)</span>";
    for (const std::string &name : ListOf(data.unknownPcmPorts, pcm)) longWord = longWord || HasLongWord(name);
    out << "<tr><td" << (HasLongWord(pcm) ? " class=\"long\"" : "") << "><span class=\"chip assigned\">" << Escape(pcm)
        << "</span></td><td" << (longWord ? " class=\"long\"" : "") << ">" << list << "</td></tr>\n";
  }
  out << "</table>\n";
  if (!data.unknownPcmPorts.empty())
    out << "<p>Names marked <span class=\"chip unknown\">(no such port)</span> are in a PCM's port list, but no present, "
           "defined port carries them.</p>\n";
}

void WriteWrites(std::ostream &out, const MapData &data) {
  out << "<h2>Pending write-backs</h2>\n";
  if (data.writes.empty()) {
    out << "<p>Opening the site writes nothing.</p>\n";
    return;
  }
  out << "<p>Opening the site with the library would write:</p>\n<table id=\"writes\"><tr><th>file</th><th>section</th>"
         "<th>key</th><th>old</th><th>new</th></tr>\n";
  // "(none)" marks a key that did not exist, unlike an existing key with an empty value, whose
  // cell stays blank.
  for (const ProfileWrite &w : data.writes)
    out << "<tr>" << PathCell(w.file) << Cell(w.section) << Cell(w.key) << Cell(w.existed ? w.oldValue : "(none)")
        << Cell(w.newValue) << "</tr>\n";
  out << "</table>\n";
}

}  // namespace

std::string RenderMapPage(const MapData &data) {
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Ports of " << Escape(data.site)
      << "</title>\n<style>" << kStyle << "</style></head><body><div id=\"layout\"><main>\n<h1>Ports of "
      << Escape(data.site) << "</h1>\n<p class=\"legend\">";
  for (const char *state : kMapStates) out << "<span class=\"chip " << state << "\">" << Label(state) << "</span>";
  out << "</p>\n<h2>COM ports</h2>\n<div class=\"row\" id=\"com\">";
  // COM ports and cards keep the order the data gives them; only driver groups and PCMs are sorted
  // here.
  for (const MapPort &port : data.com) WritePort(out, port);
  out << "</div>\n<h2>Cards</h2>\n<div id=\"cards\">";
  if (data.cards.empty()) out << "<p>No card is configured.</p>";
  for (const MapCard &card : data.cards) {
    out << "<div class=\"card\"><h3>" << Escape(card.title) << "</h3><p>"
        << Escape(card.texts) << "</p><div class=\"row\">";
    for (const MapPort &port : card.ports) WritePort(out, port);
    out << "</div></div>";
  }
  out << "</div>\n";
  WriteDrivers(out, data);
  WritePcms(out, data);
  WriteWrites(out, data);
  // The script comes last because it looks up the panel, the field table and the filter as soon as
  // it runs, and they must exist by then.
  out << "</main>\n<aside id=\"panel\"><h2 id=\"panel-port\">Point at a port</h2><table id=\"fields\"></table></aside>"
      << "</div>\n<script>" << kScript << "</script>\n</body></html>\n";
  return out.str();
}

}  // namespace ruzivir::tool
