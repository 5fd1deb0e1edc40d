// Dialog, toast, context menu and tooltips.

// Where the focus was before the dialog opened; it goes back there when the dialog closes.
let focusBefore = null;

// `content` is a node, a list of nodes, or a plain text (never parsed as markup). The button marked
// `focus`, else the primary one, else the first has the focus, so Enter presses it.
function dialog(content, buttons, wide) {
  const dlg = $('dlg');
  dlg.className = 'dialog' + (wide ? ' wide' : '');
  const foot = el('div', {class: 'foot'});
  let first = null;
  let primary = null;
  let chosen = null;
  for (const b of buttons || []) {
    const button = el('button', {class: b.primary ? 'primary' : null, text: b.text});
    button.addEventListener('click', () => {
      closeDialog();
      if (b.action) b.action();
    });
    foot.append(button);
    first = first || button;
    if (b.primary && !primary) primary = button;
    if (b.focus && !chosen) chosen = button;
  }
  const focus = chosen || primary || first;
  hideTip();
  hideMenu();
  const before = document.activeElement;
  if (before && !dlg.contains(before)) focusBefore = before;
  dlg.replaceChildren(el('div', {class: 'body'}, content), foot);
  $('scrim').hidden = false;
  if (focus) focus.focus();
}

function closeDialog() {
  $('scrim').hidden = true;
  $('dlg').replaceChildren();
  const back = focusBefore;
  focusBefore = null;
  if (back && back.isConnected && back !== document.body) back.focus();
}

function cycleDialogFocus(step) {
  const controls =
      [...$('dlg').querySelectorAll('button, input, select, textarea')].filter((c) => !c.disabled);
  if (!controls.length) return;
  const at = controls.indexOf(document.activeElement);
  const next =
      at < 0 ? (step > 0 ? 0 : controls.length - 1) : (at + step + controls.length) % controls.length;
  controls[next].focus();
}

let toastTimer = 0;
function toast(text) {
  const box = $('toast');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => (box.hidden = true), 3800);
}

// Items: { text, icon, action, disabled, danger } or { sep: true }.
function menu(pos, items) {
  const box = $('ctx');
  hideTip();
  if (!items || !items.length) return hideMenu();
  box.replaceChildren(
      ...items.map(
          (it) => it.sep ? el('div', {class: 'sep'}) :
                           el('button', {
                             class: it.danger ? 'danger' : null,
                             disabled: !!it.disabled,
                             icon: it.icon || null,
                             onclick: () => {
                               hideMenu();
                               if (it.action) it.action();
                             }
                           },
                              el('span', {text: it.text}))),
  );
  box.hidden = false;
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  box.style.left = Math.max(4, Math.min(pos.x, innerWidth - w - 6)) + 'px';
  box.style.top = Math.max(4, Math.min(pos.y, innerHeight - h - 6)) + 'px';
}

function hideMenu() { $('ctx').hidden = true; }

// ---- tooltips
// The page draws the tooltips of its titled elements itself (the shell shows none of the engine's on
// it): they lie below the dialog layer and the menu, and one belongs to its row key, so a refresh that
// moves another row under the pointer does not leave it naming that row.
const TIP_DELAY = 500;  // ms of rest over an element before its tooltip shows
let tipTimer = 0;
let tipAt = null;   // where the pointer is
let tipFor = null;  // {node, key, cell, text}: what the shown or coming tooltip belongs to

function tipTarget(node) {
  const owner = node instanceof Element ? node.closest('#app [title]') : null;
  if (!owner || !owner.title || !$('scrim').hidden) return null;
  const row = owner.closest('tr[data-key]');
  const cell = owner.closest('td, th');
  return {
    node: owner,
    key: row ? row.dataset.key : null,
    cell: cell ? cell.cellIndex : -1,
    text: owner.title
  };
}

function hideTip() {
  clearTimeout(tipTimer);
  tipFor = null;
  if (!$('tip').hidden) $('tip').hidden = true;
}

function pointTip(e) {
  tipAt = {x: e.clientX, y: e.clientY};
  const next = tipTarget(e.target);
  if (tipFor && next && next.node === tipFor.node && next.text === tipFor.text) return;
  hideTip();
  if (!next) return;
  tipFor = next;
  tipTimer = setTimeout(showTip, TIP_DELAY);
}

function showTip() {
  if (!tipFor) return;
  const box = $('tip');
  box.textContent = tipFor.text;
  box.hidden = false;
  const w = box.offsetWidth, h = box.offsetHeight;
  box.style.left = Math.max(4, Math.min(tipAt.x + 12, innerWidth - w - 6)) + 'px';
  box.style.top = (tipAt.y + 20 + h > innerHeight - 6 ? Math.max(4, tipAt.y - h - 8) : tipAt.y + 20) + 'px';
}

// After a render the tooltip stays only while the same row key and cell (or, outside the tables, the
// same element) are under the pointer; it takes their text as it reads now.
function followTip() {
  if (!tipFor || !tipAt) return;
  const now = tipTarget(document.elementFromPoint(tipAt.x, tipAt.y));
  const same = now &&
      (tipFor.key != null ? now.key === tipFor.key && now.cell === tipFor.cell :
                            now.key == null && now.node === tipFor.node);
  if (!same) return hideTip();
  tipFor.node = now.node;
  if (now.text === tipFor.text) return;
  tipFor.text = now.text;
  if (!$('tip').hidden) $('tip').textContent = now.text;
}

function bindTips() {
  document.addEventListener('mouseover', pointTip, {passive: true});
  document.addEventListener('mousemove', pointTip, {passive: true});
  for (const type of ['mousedown', 'keydown', 'wheel']) document.addEventListener(type, hideTip, true);
  document.addEventListener('scroll', hideTip, true);
  document.documentElement.addEventListener('mouseleave', hideTip);
}
