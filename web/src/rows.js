// ---- drawn rows
// The engine builds and lays out table rows slowly (a 1,000-process table took half a second), so a body
// holds only the rows in view and a margin; the whole list stays here as heights and row makers, and one
// padding row above and one below keep its full scroll height. When the same rows are drawn again, only
// those whose markup changed are replaced; otherwise the body is built as one string and set once.
const ROW_H = 30;
const SECTION_H = 40;
const MARGIN = 60;     // px drawn beyond each edge of the view, for a smooth start of a scroll
const BODIES = {};     // table id -> {rows, tops, cols, from, to}
const DRAWN = {};      // table id -> {top, bottom, marks}: the padding and row markup in the body now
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

function adoptAttributes(node, fresh) {
  for (const a of [...node.attributes])
    if (!fresh.hasAttribute(a.name)) node.removeAttribute(a.name);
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
    else {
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

function reuseRow(row, fresh) {
  if (row.cells.length !== fresh.cells.length) {
    row.replaceWith(fresh);
    return;
  }
  adoptAttributes(row, fresh);
  // From the last cell: moving a cell out of `fresh` shifts only those after it.
  for (let j = fresh.cells.length - 1; j >= 0; j--)
    if (!row.cells[j].isEqualNode(fresh.cells[j])) row.cells[j].replaceWith(fresh.cells[j]);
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
  DRAWN[table.id] = {top, bottom, marks};
  const first = top > 0 ? 1 : 0;
  if (old && old.top === top && old.bottom === bottom && old.marks.length === marks.length &&
      tbody.rows.length === first + marks.length + (bottom > 0 ? 1 : 0)) {
    const changed = [];
    for (let i = 0; i < marks.length; i++)
      if (marks[i] !== old.marks[i]) changed.push(i);
    if (changed.length * 2 <= marks.length) {
      for (const i of changed) tbody.rows[first + i].outerHTML = marks[i];
      return;
    }
    // Most rows changed, as when a new order comes: each drawn row stays and takes the new row's
    // attributes and only the cells that read differently, so the others keep their layout.
    const fresh = document.createElement('tbody');
    fresh.innerHTML = changed.map((i) => marks[i]).join('');
    if (fresh.rows.length === changed.length) {
      const made = [...fresh.rows];
      changed.forEach((i, n) => reuseRow(tbody.rows[first + i], made[n]));
      return;
    }
  }
  const pad = (h) =>
      (h > 0 ? '<tr class="pad"><td colspan="' + body.cols + '" style="height:' + h + 'px"></td></tr>' : '');
  tbody.innerHTML = pad(top) + marks.join('') + pad(bottom);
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

