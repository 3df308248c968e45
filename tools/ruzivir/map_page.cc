// The page: inline style and script only, so that it opens anywhere without
// a network. Large driver groups fold, and a filter finds a port by name.
#include "map_page.h"

#include <sstream>

namespace ruzivir::tool {

const char *const kMapStates[5] = {"available", "defined", "assigned", "not-configurable", "not-present"};

namespace {

// Above this many driver ports the driver groups start folded.
constexpr size_t kOpenGroupsUpTo = 64;

const char kStyle[] = R"(
body{font:14px/1.35 sans-serif;margin:16px 270px 16px 16px;color:#222;background:#fff}
h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:18px 0 6px}
.row{display:flex;flex-wrap:wrap;gap:6px}#com{flex-wrap:nowrap}
.port{box-sizing:border-box;width:120px;min-height:46px;padding:4px 6px;border:2px solid;border-radius:6px;cursor:pointer;overflow:hidden}
.port b{display:block;font-size:13px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.port small{display:block;font-size:10px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.available{background:#c8e6c9;border-color:#2e7d32}
.defined{background:#bbdefb;border-color:#1565c0}
.assigned{background:#ffe0b2;border-color:#e65100}
.not-configurable{background:repeating-linear-gradient(45deg,#d7ccc8 0 6px,#bcaaa4 6px 12px);border-color:#5d4037}
.not-present{background:#f5f5f5;border:2px dashed #9e9e9e;color:#757575}
.card{display:inline-block;border:1px solid #888;border-radius:8px;padding:6px 8px;margin:0 8px 8px 0;vertical-align:top}
.card h3{font-size:14px;margin:0}.card p{margin:0 0 6px;font-size:12px;color:#555}
.card .row{display:grid;grid-template-columns:repeat(8,120px)}
details{margin:4px 0}summary{cursor:pointer}summary .chip{margin-left:6px}
.chip{display:inline-block;padding:0 6px;border:1px solid;border-radius:9px;font-size:12px}
.legend .chip{margin-right:6px}
table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}
#panel{position:fixed;top:16px;right:12px;width:240px;border:1px solid #888;border-radius:8px;padding:8px;background:#fafafa;font-size:12px}
#panel table{width:100%}.hidden{display:none}
)";

const char kScript[] = R"(
var panel=document.getElementById('fields');
function show(p){var rows='';var f=JSON.parse(p.getAttribute('data-fields'));
for(var k in f){rows+='<tr><th>'+k+'</th><td></td></tr>';}panel.innerHTML=rows;
var cells=panel.querySelectorAll('td'),i=0;for(var k2 in f){cells[i++].textContent=f[k2];}}
document.addEventListener('click',function(e){var p=e.target.closest('.port');if(p)show(p);});
document.addEventListener('mouseover',function(e){var p=e.target.closest('.port');if(p)show(p);});
document.getElementById('filter').addEventListener('input',function(){
var q=this.value.toUpperCase();document.querySelectorAll('#drivers details').forEach(function(d){
var any=false;d.querySelectorAll('.port').forEach(function(p){var hit=!q||p.getAttribute('data-port').toUpperCase().indexOf(q)>=0;
p.classList.toggle('hidden',!hit);any=any||hit;});d.classList.toggle('hidden',!any);if(q)d.open=any;});});
)";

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

std::string Label(const std::string &state) {
  std::string label = state;
  for (char &c : label)
    if (c == '-') c = ' ';
  return label;
}

void WritePort(std::ostream &out, const MapPort &port) {
  std::string tooltip = port.name + " (" + Label(port.state) + ")";
  nlohmann::json fields = nlohmann::json::object();
  fields["state"] = Label(port.state);
  for (const auto &[key, value] : port.fields) {
    tooltip += "\n" + key + ": " + value;
    fields[key] = value;
  }
  out << "<div class=\"port " << port.state << "\" data-port=\"" << Escape(port.name) << "\" data-slot=\""
      << Escape(port.slot) << "\" data-state=\"" << port.state << "\" title=\"" << Escape(tooltip)
      << "\" data-fields=\"" << Escape(fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      << "\"><b>" << Escape(port.name) << "</b><small>"
      << Escape(port.pcm.empty() ? (port.slot == "driver" ? Label(port.state) : port.slot) : port.pcm)
      << "</small></div>";
}

std::string Chips(const std::vector<MapPort> &ports) {
  std::string chips;
  for (const char *state : kMapStates) {
    size_t count = 0;
    for (const MapPort &port : ports) count += port.state == state;
    if (count > 0) chips += "<span class=\"chip " + std::string(state) + "\">" + std::to_string(count) + " " + Label(state) + "</span>";
  }
  return chips;
}

void WriteDrivers(std::ostream &out, const MapData &data) {
  size_t total = 0;
  for (const MapGroup &group : data.driverGroups) total += group.ports.size();
  out << "<h2>Driver ports (" << total << ")</h2>\n<p><input id=\"filter\" placeholder=\"find a driver port\"></p>\n"
      << "<div id=\"drivers\">\n";
  if (data.driverGroups.empty()) out << "<p>none</p>\n";
  for (const MapGroup &group : data.driverGroups) {
    out << "<details" << (total <= kOpenGroupsUpTo ? " open" : "") << "><summary><b>" << Escape(group.title) << "</b>"
        << Chips(group.ports) << "</summary><div class=\"row\">";
    for (const MapPort &port : group.ports) WritePort(out, port);
    out << "</div></details>\n";
  }
  out << "</div>\n";
}

void WritePcms(std::ostream &out, const MapData &data) {
  out << "<h2>PCMs</h2>\n";
  if (data.pcms.empty()) out << "<p>No port is assigned to a PCM.</p>\n";
  else out << "<table><tr><th>PCM</th><th>ports</th></tr>\n";
  for (const auto &[pcm, ports] : data.pcms) {
    std::string list;
    for (const std::string &port : ports) list += (list.empty() ? "" : ", ") + Escape(port);
    out << "<tr><td><span class=\"chip assigned\">" << Escape(pcm) << "</span></td><td>" << list << "</td></tr>\n";
  }
  if (!data.pcms.empty()) out << "</table>\n";
}

void WriteWrites(std::ostream &out, const MapData &data) {
  out << "<h2>Pending write-backs</h2>\n";
  if (data.writes.empty()) {
    out << "<p>Opening the site writes nothing.</p>\n";
    return;
  }
  out << "<p>Opening the site with the library would write:</p>\n<table id=\"writes\"><tr><th>file</th><th>section</th>"
         "<th>key</th><th>old</th><th>new</th></tr>\n";
  for (const ProfileWrite &w : data.writes)
    out << "<tr><td>" << Escape(w.file) << "</td><td>" << Escape(w.section) << "</td><td>" << Escape(w.key) << "</td><td>"
        << (w.existed ? Escape(w.oldValue) : "(none)") << "</td><td>" << Escape(w.newValue) << "</td></tr>\n";
  out << "</table>\n";
}

}  // namespace

std::string RenderMapPage(const MapData &data) {
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Ports of " << Escape(data.site)
      << "</title>\n<style>" << kStyle << "</style></head><body>\n<h1>Ports of " << Escape(data.site) << "</h1>\n"
      << "<p class=\"legend\">";
  for (const char *state : kMapStates) out << "<span class=\"chip " << state << "\">" << Label(state) << "</span>";
  out << "</p>\n<h2>COM ports</h2>\n<div class=\"row\" id=\"com\">";
  for (const MapPort &port : data.com) WritePort(out, port);
  out << "</div>\n<h2>Cards</h2>\n<div id=\"cards\">";
  if (data.cards.empty()) out << "<p>No card is configured.</p>";
  for (const MapCard &card : data.cards) {
    out << "<div class=\"card\"><h3>" << Escape(card.title) << "</h3><p>" << Escape(card.texts) << "</p><div class=\"row\">";
    for (const MapPort &port : card.ports) WritePort(out, port);
    out << "</div></div>";
  }
  out << "</div>\n";
  WriteDrivers(out, data);
  WritePcms(out, data);
  WriteWrites(out, data);
  out << "<div id=\"panel\"><b>Port</b> (point at one)<table id=\"fields\"></table></div>\n<script>" << kScript
      << "</script>\n</body></html>\n";
  return out.str();
}

}  // namespace ruzivir::tool
