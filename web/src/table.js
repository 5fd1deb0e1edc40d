// ---- tables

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

// Set while a click finished at the release is followed by the engine's own, which is then ignored.
let clickTaken = false;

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

