// Dialog, toast and context menu.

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
