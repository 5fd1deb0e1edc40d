// The shared table: its head and sorting, row selection, the cells the views build rows from, and the
// drawn rows (only those in view, kept across refreshes when unchanged).

const HEADS = {};      // table id -> what its head shows
const AUTO_MIN = 200;  // px kept for a table's flexible column

// A head that reads the same as the one shown is left alone, so a refresh does not lay it out again;
// one whose totals alone changed gets them written into its cells, so the cell under the pointer stays
// and a click on it is not lost.
function setHead(table, cells, widths) {
  const shown = cells.map((c) => c.outerHTML).join('') + widths.join(',');
  if (HEADS[table.id] === shown) return;
  const frame = shown.replace(/<div class="big">[^<]*<\/div>/g, '<div class="big"></div>');
  const kept = HEADS[table.id] != null &&
      HEADS[table.id].replace(/<div class="big">[^<]*<\/div>/g, '<div class="big"></div>') === frame;
  HEADS[table.id] = shown;
  if (kept && table.tHead.rows[0]) {
    cells.forEach((c, i) => {
      const big = c.querySelector('.big');
      const now = table.tHead.rows[0].cells[i].querySelector('.big');
      if (big && now && now.textContent !== big.textContent) now.textContent = big.textContent;
    });
    return;
  }
  const old = table.querySelector('colgroup');
  if (old) old.remove();
  table.insertBefore(
      el('colgroup', null,
         widths.map((w) => el('col', {style: 'width:' + (w === 'auto' ? 'auto' : w + 'px')}))),
      table.tHead);
  // In a narrow window the table scrolls sideways rather than squeezing its flexible column to nothing.
  const fixed = widths.reduce((sum, w) => sum + (w === 'auto' ? 0 : w), 0);
  table.style.minWidth = widths.includes('auto') ? fixed + AUTO_MIN + 'px' : fixed + 'px';
  table.tHead.replaceChildren(el('tr', null, cells));
}

function th(table, key, label, numeric, big) {
  const sort = S.sort[table];
  const arrow = sort && sort[0] === key ? (sort[1] > 0 ? '▲' : '▼') : null;
  return el(
      'th', {class: numeric ? 'num' : null, 'data-sort': table + ':' + key},
      big != null ? el('div', {class: 'big', text: big}) : null, el('span', {class: 'lbl', text: label}),
      arrow ? el('span', {class: 'arrow', text: arrow}) : null);
}

function onHeadClick(cell) {
  const [table, key] = cell.dataset.sort.split(':');
  const sort = S.sort[table] || [key, 1];
  S.sort[table] = sort[0] === key ? [key, -sort[1]] : [key, cell.classList.contains('num') ? -1 : 1];
  store.set('sort', S.sort);
  render();
}

function selectRow(row) {
  S.sel = row.dataset.key;
  document.querySelectorAll('tr.sel').forEach((r) => r.classList.remove('sel'));
  row.classList.add('sel');
  renderCmdbar();
}

// The data value `name` of the element that `selector` finds from `node` up ("" when it has none).
function keyAt(node, selector, name) {
  const hit = node instanceof Element ? node.closest(selector) : null;
  return hit ? hit.dataset[name] || '' : null;
}

// A double click opens or closes a group that shows its expander, else shows the properties.
function openRow(row) {
  const expander = row.querySelector('.exp');
  if (expander && expander.offsetParent !== null)
    toggleGroup(row.dataset.key, !S.open[row.dataset.key]);
  else if (row.dataset.key.startsWith('p:') || selPids().length === 1)
    runAction('props');
}

function toggleGroup(key, open) {
  S.open[key] = open;
  render();
}

function nameHue(name) {
  const s = String(name == null ? '' : name);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 360;
  return h;
}

// The alpha of the heat colour behind a cell, for a load where 1 is "full".
function heat(v) { return Math.min(0.62, Math.max(0, num(v)) * 0.62).toFixed(3); }

const TOTAL_MEM = () => num(S.snap && S.snap.memory && S.snap.memory.total);

function stateCell(status) {
  const key = I18N.en['st_' + status] !== undefined ? status : 'other';
  const cls = status === 'running'             ? 'st-running' :
      status === 'zombie' || status === 'dead' ? 'st-dead' :
                                                 'st-other';
  return '<span class="' + cls + '">' + esc(t('st_' + key)) + '</span>';
}

const shaded = (v) => ' style="background-color:rgba(var(--heat),' + heat(v) + ')"';

// How full a figure's shade is (1 is full), one scale per kind of figure.
const SHADE = {
  cpu: (percent) => percent / 100,
  gpu: (percent) => percent / 100,
  disk: (perSecond) => perSecond / (50 * 1048576),  // full at 50 MB/s
  // A process or an app is full at a quarter of the machine's memory; a user, whose processes add up,
  // at half.
  mem: (used, total) => (total > 0 ? (used / total) * 4 : 0),
  userMem: (used, total) => (total > 0 ? (used / total) * 2 : 0),
};

// Cells of a row, each a whole <td>; `markup` is already escaped, text is not.
const shadedCell = (markup, share) => '<td class="num"' + shaded(share) + '>' + markup + '</td>';
const numCell = (text) => '<td class="num">' + esc(text) + '</td>';
const titleAttr = (title) => (title == null ? '' : ' title="' + esc(title) + '"');
const monoCell = (text) => '<td' + titleAttr(text) + '><span class="mono">' + esc(text) + '</span></td>';
const isoCell = (text, title) => '<td' + titleAttr(title) + '>' + cutText(text) + '</td>';
const onOffCell = (on, text, title) => '<td' + titleAttr(title) + '><span class="' +
    (on ? 'st-running' : 'st-other') + '">' + esc(text) + '</span></td>';

// A value taken from the system keeps its own direction inside the page's.
const bdi = (text) => '<bdi>' + esc(text) + '</bdi>';

// A system text that fills a cell: its own direction run, at the cell's start edge, shortened at its own
// end, so that its beginning stays in view whichever way the page reads.
const cutText = (text) => '<span class="cut" dir="auto">' + esc(text) + '</span>';

// The parts of a name cell in a row (an expander, a tile), the name shortened at its own end and what
// follows it (a count) kept in view.
const nameParts = (lead, name, after) => '<div class="nm">' + lead + '<span class="iso nmt" dir="auto">' +
    esc(name) + '</span>' + (after || '') + '</div>';

const selMark = (key) => (key === S.sel ? ' sel' : '');

const emptyRow = (cols, key) => '<tr class="empty"><td colspan="' + cols + '">' + esc(t(key)) + '</td></tr>';

const appTile = (name, sat, light, ic) => '<span class="tile" style="background:hsl(' + nameHue(name) + ' ' +
    sat + ' ' + light + ')">' + rowIcon(ic) + '</span>';

function selName() {
  const key = typeof S.sel === 'string' ? S.sel : '';
  if (key.startsWith('p:')) {
    const pid = Number(key.slice(2));
    const p = S.procs.find((x) => x.pid === pid);
    return p ? String(p.name) : String(pid);
  }
  return key.slice(2).replace(/^[ab]:/, '');
}

function machineTotals() {
  const cpu = isObject(S.snap.cpu) ? S.snap.cpu : {};
  const mem = isObject(S.snap.memory) ? S.snap.memory : {};
  return {
    cpu: pct(num(cpu.usage), 0),
    mem: pct(mem.total > 0 ? (num(mem.used) / mem.total) * 100 : 0, 0),
  };
}

// ---- drawn rows
// The engine builds and lays out table rows slowly (a 1,000-process table took half a second), so a body
// holds only the rows in view and a margin; the whole list stays here as heights and row makers, and one
// padding row above and one below keep its full scroll height. When rows are drawn again, the drawn ones
// are brought up to date in place (see patchRows); only a first draw, or a padding row that comes or
// goes, builds the body as one string set at once.
const ROW_H = 30;

const SECTION_H = 40;

const MARGIN = 60;  // px drawn beyond each edge of the view, for a smooth start of a scroll

const BODIES = {};  // table id -> {rows, tops, cols, from, to}

const DRAWN = {};  // table id -> {top, bottom, marks, cols}: the padding and row markup in the body now

const padHeight = (h) => 'height:' + h + 'px';

const VIEWPORTS = {};  // table id -> {top, height} of its scrolling wrapper, kept by its events

// `rows` are {key, h, html()} in order; `empty` is the body's markup when there are none.
function setRows(table, rows, empty) {
  const tops = new Array(rows.length + 1);
  tops[0] = 0;
  for (let i = 0; i < rows.length; i++) tops[i + 1] = tops[i] + rows[i].h;
  BODIES[table.id] =
      {rows, tops, cols: table.tHead.rows[0] ? table.tHead.rows[0].cells.length : 1, from: -1, to: -1};
  if (!rows.length) {
    table.tBodies[0].innerHTML = empty || '';
    delete DRAWN[table.id];
    return;
  }
  drawRows(table, true);
}

// The first row whose bottom lies below `y`.
function rowAt(tops, y) {
  let lo = 0, hi = tops.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid + 1] > y)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Values that stay are left alone; when the names differ, all are set anew in the fresh node's order, so
// the node reads (and serialises) as the fresh one would.
function adoptAttributes(node, fresh) {
  const names = (n) => Array.from(n.attributes, (a) => a.name).join(' ');
  if (names(node) !== names(fresh))
    for (const a of [...node.attributes]) node.removeAttribute(a.name);
  for (const a of fresh.attributes)
    if (node.getAttribute(a.name) !== a.value) node.setAttribute(a.name, a.value);
}

// Gives `node` the children of `fresh`, keeping the elements that stay in place (their attributes are
// brought up to date) and writing only the texts that changed, so the engine lays out only those.
function morphChildren(node, fresh) {
  const now = [...node.childNodes], next = [...fresh.childNodes];
  if (now.length !== next.length) {
    node.replaceChildren(...next);
    return;
  }
  next.forEach((y, i) => {
    const x = now[i];
    if (x.nodeName !== y.nodeName || (x.nodeType !== Node.ELEMENT_NODE && x.nodeType !== Node.TEXT_NODE))
      x.replaceWith(y);
    else if (x.nodeType === Node.TEXT_NODE)
      x.data !== y.data && (x.data = y.data);
    else if (!x.isEqualNode(y)) {
      adoptAttributes(x, y);
      morphChildren(x, y);
    }
  });
}

function setMarkup(node, html) {
  const fresh = document.createElement('template');
  fresh.innerHTML = html;
  morphChildren(node, fresh.content);
}

function drawRows(table, force) {
  const body = BODIES[table.id];
  if (!body || !body.rows.length) return;
  const view = VIEWPORTS[table.id] || {top: 0, height: 0};
  const height = view.height > 0 ? view.height : window.innerHeight;
  const from = Math.min(rowAt(body.tops, view.top - MARGIN), body.rows.length - 1);
  const to = Math.max(from + 1, Math.min(body.rows.length, rowAt(body.tops, view.top + height + MARGIN) + 1));
  if (!force && from === body.from && to === body.to) return;
  body.from = from;
  body.to = to;
  const top = body.tops[from];
  const bottom = body.tops[body.rows.length] - body.tops[to];
  const marks = [];
  for (let i = from; i < to; i++) marks.push(body.rows[i].html());
  const tbody = table.tBodies[0];
  const old = DRAWN[table.id];
  DRAWN[table.id] = {top, bottom, marks, cols: body.cols};
  if (old && patchRows(tbody, old, DRAWN[table.id])) return;
  const pad = (h) => (
      h > 0 ? '<tr class="pad"><td colspan="' + body.cols + '" style="' + padHeight(h) + '"></td></tr>' : '');
  tbody.innerHTML = pad(top) + marks.join('') + pad(bottom);
}

// Brings the drawn body from `old` to `now` ({top, bottom, marks, cols}) in place, or returns false
// (having changed nothing) when it cannot. Each changed row stays and takes the new row's attributes and
// texts (also when a new order brings another process to it), so the engine lays out and paints only
// what reads differently; a process that comes or goes elsewhere in the list changes only the padding's
// height, and one that comes or goes among the drawn rows adds or removes a row at the end.
function patchRows(tbody, old, now) {
  const first = now.top > 0 ? 1 : 0, last = now.bottom > 0 ? 1 : 0;
  if ((old.top > 0 ? 1 : 0) !== first || (old.bottom > 0 ? 1 : 0) !== last || old.cols !== now.cols ||
      tbody.rows.length !== first + old.marks.length + last)
    return false;
  const shared = Math.min(old.marks.length, now.marks.length);
  const changed = [];
  for (let i = 0; i < shared; i++)
    if (now.marks[i] !== old.marks[i]) changed.push(i);
  const added = now.marks.slice(shared);
  const fresh = document.createElement('tbody');
  fresh.innerHTML = changed.map((i) => now.marks[i]).join('') + added.join('');
  if (fresh.rows.length !== changed.length + added.length) return false;
  const made = [...fresh.rows];
  changed.forEach((i, n) => {
    adoptAttributes(tbody.rows[first + i], made[n]);
    morphChildren(tbody.rows[first + i], made[n]);
  });
  const bottomPad = last ? tbody.rows[tbody.rows.length - 1] : null;
  for (let i = old.marks.length - 1; i >= now.marks.length; i--) tbody.rows[first + i].remove();
  for (const row of made.slice(changed.length)) tbody.insertBefore(row, bottomPad);
  const setPad = (row, h) =>
      row.cells[0].getAttribute('style') !== padHeight(h) && row.cells[0].setAttribute('style', padHeight(h));
  if (first) setPad(tbody.rows[0], now.top);
  if (last) setPad(bottomPad, now.bottom);
  return true;
}

// Keeps where the table's wrapper is scrolled; a hidden one keeps what it had, and gets its own scroll
// position back when it shows again.
function readViewport(table) {
  const wrap = table.parentElement;
  if (wrap.clientHeight > 0) VIEWPORTS[table.id] = {top: wrap.scrollTop, height: wrap.clientHeight};
}

// Called from the wrapper's scroll and resize events, when reading its geometry costs no extra layout.
function trackViewport(table) {
  readViewport(table);
  drawRows(table, false);
}

function currentTable() { return document.querySelector('main.page > section.on .scroll > table'); }

// Keys of the current view's rows in table order, drawn or not.
function keyedRows() {
  const table = currentTable();
  const body = table && BODIES[table.id];
  return body ? body.rows.map((r, i) => ({key: r.key, i})).filter((r) => r.key) : [];
}

// Scrolls the current table so row `i` shows below the sticky head, and draws it.
function showRow(i) {
  const table = currentTable();
  const body = table && BODIES[table.id];
  if (!body) return;
  const wrap = table.parentElement;
  const head = table.tHead.offsetHeight;
  const top = body.tops[i], bottom = body.tops[i + 1];
  if (top < wrap.scrollTop)
    wrap.scrollTop = top;
  else if (bottom > wrap.scrollTop + wrap.clientHeight - head)
    wrap.scrollTop = bottom - wrap.clientHeight + head;
  readViewport(table);
  drawRows(table, true);
}

// A table of plain rows from a list (services, start-up, app history): its head from `columns`
// ([key, label key, numeric]), the rows whose `searched` text holds the search, in the table's stored
// sort (else `sort`), each row's cells from `cells`. While `rows` is null the body shows `waiting`.
function renderList(table, spec) {
  setHead(
      table, spec.columns.map(([key, label, numeric]) => th(spec.name, key, t(label), numeric)), spec.widths);
  if (spec.rows == null) return setRows(table, [], spec.waiting || '');
  const q = S.q.toLowerCase();
  const rows = spec.rows.filter((r) => spec.searched(r).toLowerCase().includes(q));
  const [key, dir] = S.sort[spec.name] || spec.sort;
  sortBy(rows, key, dir);
  setRows(
      table, rows.map((r) => ({h: ROW_H, html: () => '<tr>' + spec.cells(r).join('') + '</tr>'})),
      emptyRow(spec.columns.length, spec.empty));
}
