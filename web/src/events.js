// The global keys and the page's event wiring.

function onKey(e) {
  const k = e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  const q = $('q');
  // With Shift held the engine names the Tab key "Unidentified" (its key symbol is ISO_Left_Tab); its
  // code still says Tab.
  const tab = k === 'Tab' || e.code === 'Tab';
  if (k === 'Escape') {
    // Only the top layer goes: the dialog, else the menu, else the search text. The engine's own
    // Escape (a search field clears itself) is kept out.
    if (!$('scrim').hidden) {
      e.preventDefault();
      closeDialog();
    } else if (!$('ctx').hidden) {
      e.preventDefault();
      hideMenu();
    } else if (document.activeElement === q) {
      q.value = '';
      S.q = '';
      render();
    }
    return;
  }
  if (!$('scrim').hidden) {
    // The open dialog keeps the keyboard: Tab and Shift+Tab go round its own controls.
    if (tab) {
      e.preventDefault();
      if (!ctrl) cycleDialogFocus(e.shiftKey ? -1 : 1);
    }
    return;
  }
  const letter = k.length === 1 ? k.toLowerCase() : '';
  if (ctrl && letter === 'f') {
    e.preventDefault();
    q.focus();
    q.select();
  } else if (k === 'F5' || (ctrl && letter === 'r')) {
    e.preventDefault();
    tick();
  } else if ((e.altKey || e.ctrlKey) && letter === 'n') {
    e.preventDefault();
    runAction('run');
  } else if (e.ctrlKey && tab) {
    e.preventDefault();
    const cycle = PAGES.concat('settings');
    go(cycle[(cycle.indexOf(S.page) + (e.shiftKey ? -1 : 1) + cycle.length) % cycle.length]);
  } else if (document.activeElement && /^(INPUT|SELECT|TEXTAREA)$/.test(document.activeElement.tagName)) {
    return;
  } else if (k === 'Delete') {
    if (selPids().length) runAction(e.shiftKey ? 'tree' : 'end');
  } else if (k === 'ArrowDown' || k === 'ArrowUp') {
    const rows = keyedRows();
    if (!rows.length) return;
    e.preventDefault();
    let i = rows.findIndex((r) => r.key === S.sel);
    i = i < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, i + (k === 'ArrowDown' ? 1 : -1)));
    S.sel = rows[i].key;
    showRow(rows[i].i);
    renderCmdbar();
  } else if ((k === 'ArrowRight' || k === 'ArrowLeft') && /^[gu]:/.test(S.sel || '')) {
    e.preventDefault();
    const opens = document.documentElement.dir === 'rtl' ? 'ArrowLeft' : 'ArrowRight';
    toggleGroup(S.sel, k === opens);
  }
}

// ---- events

const TEXT_INPUTS = ['', 'text', 'search', 'url', 'email', 'password', 'number', 'tel'];
function isTextField(node) {
  if (!node) return false;
  if (node.closest('textarea, [contenteditable=""], [contenteditable="true"]')) return true;
  const input = node.closest('input');
  return !!input && TEXT_INPUTS.includes((input.getAttribute('type') || '').toLowerCase());
}

// Set while a click finished at the release is followed by the engine's own, which is then ignored.
let clickTaken = false;
function clickWasTaken() { return clickTaken; }

function bind() {
  $('railToggle').addEventListener('click', () => {
    const mini = !$('rail').classList.contains('mini');
    $('rail').classList.add('anim');
    $('rail').classList.toggle('mini', mini);
    store.set('mini', mini);
  });
  $('rail').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-view]');
    if (b) go(b.dataset.view);
  });
  $('cmdbar').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-act]');
    if (b && !b.disabled) runAction(b.dataset.act);
  });
  let searchTimer = 0;
  $('q').addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      S.q = $('q').value.trim();
      render();
    }, 120);
  });
  const area = document.querySelector('main.page');
  area.addEventListener('click', (e) => {
    if (clickTaken) return;
    const head = e.target.closest('th[data-sort]');
    if (head) return onHeadClick(head);
    const row = e.target.closest('tbody tr[data-key]');
    if (row) selectRow(row);
  });
  area.addEventListener('dblclick', (e) => {
    if (clickTaken) return;
    const row = e.target.closest('tbody tr[data-key]');
    if (row) openRow(row);
  });
  // A refresh may replace the head cell or the row under the pointer between the press and the release;
  // the engine then sends no click, as the pressed element is gone. The press is kept by its sort key
  // or row key, and a release over the cell or row of the same key finishes the click (or the double
  // click) itself.
  let press = null;
  area.addEventListener('mousedown', (e) => {
    press = e.button !== 0 ? null : {
      target: e.target,
      head: keyAt(e.target, 'th[data-sort]', 'sort'),
      row: keyAt(e.target, 'tbody tr[data-key]', 'key'),
      exp: keyAt(e.target, '.exp', 'x') !== null,
      // The press knows its click count; the release over a new element may not carry it.
      detail: e.detail,
    };
  });
  document.addEventListener('mouseup', (e) => {
    const p = press;
    press = null;
    if (!p || e.button !== 0 || p.target.isConnected || !(e.target instanceof Element)) return;
    const head = e.target.closest('main.page th[data-sort]');
    const row = e.target.closest('main.page tbody tr[data-key]');
    if (p.head && head && head.dataset.sort === p.head) {
      onHeadClick(head);
    } else if (p.row && row && row.dataset.key === p.row) {
      selectRow(row);
      if (p.exp && e.target.closest('.exp')) {
        toggleGroup(p.row, !S.open[p.row]);
      } else if (p.detail === 2) {
        openRow(row);
      }
    } else {
      return;
    }
    clickTaken = true;
    setTimeout(() => (clickTaken = false), 0);
  });
  // The engine's own menu (Back, Reload, ...) never shows: a keyed row has the page's menu, a text
  // field keeps the engine's editing menu, and elsewhere a right click does nothing.
  document.addEventListener('contextmenu', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const row = target && target.closest('main.page tbody tr[data-key]');
    if (row) {
      e.preventDefault();
      selectRow(row);
      menu({x: e.clientX, y: e.clientY}, rowMenuItems());
    } else if (!isTextField(target)) {
      e.preventDefault();
    }
  });
  document.addEventListener('mousedown', (e) => {
    if (!$('ctx').hidden && !$('ctx').contains(e.target)) hideMenu();
  });
  $('scrim').addEventListener('click', (e) => {
    if (e.target === $('scrim')) closeDialog();
  });
  document.addEventListener('keydown', onKey);
  bindTips();
  for (const table of document.querySelectorAll('main.page .scroll > table')) {
    table.parentElement.addEventListener('scroll', () => trackViewport(table), {passive: true});
    new ResizeObserver(() => trackViewport(table)).observe(table.parentElement);
  }
  bindViews();
  document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && tick());
  addEventListener('resize', () => S.page === 'performance' && render());
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', render);
}
