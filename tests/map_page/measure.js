// Put at the end of a copy of a map page: measures the page as laid out at the
// window's width, first as it opens, then with the side panel showing the port
// of the longest name and fields. What it saw goes into <pre id="measured">
// as JSON, for check_page.py to judge.
(function () {
  function visible(e) { return e.getClientRects().length > 0; }
  function where(e) {
    var s = e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className ? '.' + String(e.className).replace(/ /g, '.') : '');
    return s + ' "' + (e.textContent || '').trim().slice(0, 40) + '"';
  }
  function overlap(a, b) {
    return a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  }
  // Boxes whose content is wider than they are (cut or spilling), and boxes
  // that stick out of the one they are in; the port tiles under the panel.
  function problems(phase) {
    var found = [];
    var root = document.documentElement;
    if (root.scrollWidth > window.innerWidth)
      found.push(phase + ': the page is ' + root.scrollWidth + ' px wide in a ' + window.innerWidth + ' px window');
    document.querySelectorAll('body *').forEach(function (e) {
      if (e.tagName === 'SCRIPT' || e.id === 'measured' || !visible(e)) return;
      if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1)
        found.push(phase + ': ' + where(e) + ' holds ' + e.scrollWidth + ' px in ' + e.clientWidth + ' px');
      var parent = e.parentElement;
      if (parent === document.body || !visible(parent)) return;
      var r = e.getBoundingClientRect(), p = parent.getBoundingClientRect();
      if (r.left < p.left - 1 || r.right > p.right + 1)
        found.push(phase + ': ' + where(e) + ' sticks out of ' + where(parent));
    });
    var panel = document.getElementById('panel');
    if (panel && visible(panel)) {
      var pr = panel.getBoundingClientRect();
      document.querySelectorAll('.port').forEach(function (port) {
        if (visible(port) && overlap(pr, port.getBoundingClientRect()))
          found.push(phase + ': the side panel covers port ' + port.getAttribute('data-port'));
      });
    }
    return found;
  }
  var out = {width: window.innerWidth, problems: problems('as opened'), cards: [], groups: [], pcms: []};
  var longest = null;
  document.querySelectorAll('.port').forEach(function (p) {
    var size = p.getAttribute('data-port').length + p.getAttribute('data-fields').length;
    if (!longest || size > longest.size) longest = {port: p, size: size};
  });
  if (longest) {
    longest.port.click();
    var heading = document.getElementById('panel-port');
    out.chosen = longest.port.getAttribute('data-port');
    out.panelNames = heading ? heading.textContent : '';
    out.problems = out.problems.concat(problems('showing ' + out.chosen));
  }
  document.querySelectorAll('#cards > .card').forEach(function (card) {
    out.cards.push(Array.prototype.map.call(card.querySelectorAll('.port'), function (p) { return p.getAttribute('data-slot'); }));
  });
  document.querySelectorAll('#drivers summary b').forEach(function (b) { out.groups.push(b.textContent); });
  document.querySelectorAll('tr > td:first-child > .chip').forEach(function (chip) {
    var row = chip.closest('tr');
    out.pcms.push({name: chip.textContent, text: row.cells[1].textContent,
                   unknown: Array.prototype.map.call(row.querySelectorAll('[data-unknown-port]'),
                                                     function (u) { return u.getAttribute('data-unknown-port'); })});
  });
  var pre = document.createElement('pre');
  pre.id = 'measured';
  pre.style.display = 'none';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
