// The page in native mode: its state S (the one record every part reads), the call to the shell,
// element building, theme and language, the rail, navigation, the command bar, and the start.

let S = null;
let store = null;
let IPC = null;
const $ = (id) => document.getElementById(id);

// Renderers of the views by name; settings has none, it is built when opened.
const RENDER = {};
// List loaders of the services and start-up views, run on their first visit and by refresh.
const LOADERS = {};
// Command-bar actions that belong to the views (run, eff, end, tree, props, clearhist).
const ACTIONS = {};

function call(cmd, args) { return new Promise((resolve) => resolve(IPC.invoke(cmd, args || {}))); }

function errorText(e) { return e && typeof e === 'object' && e.message ? e.message : String(e); }

// Builds an element; string children become text nodes, so system texts never turn into markup.
function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v == null || v === false) continue;
    if (k === 'class')
      node.className = v;
    else if (k === 'text')
      node.textContent = v;
    else if (k === 'icon')
      node.insertAdjacentHTML('afterbegin', icon(v));
    else if (k.startsWith('on'))
      node.addEventListener(k.slice(2), v);
    else
      node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat())
    if (c != null) node.append(c instanceof Node ? c : String(c));
  return node;
}

// A text written again, even the same, is laid out and painted again: it is written only when it changed.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function render() {
  const renderer = RENDER[S.page];
  if (renderer) renderer();
  syncActions();
  followTip();
}

// A process the search hides, or one that has ended, gives no pids: what would act on it cannot.
function selPids() {
  if (typeof S.sel === 'string' && S.sel.startsWith('p:')) {
    const pid = Number(S.sel.slice(2));
    return S.procs.some((p) => p && p.pid === pid && matches(p, S.q)) ? [pid] : [];
  }
  const group = [].concat(S.groups || [], S.userGroups || []).find((g) => g && g.key === S.sel);
  return group && Array.isArray(group.pids) ? group.pids.slice() : [];
}

// ---- theme and language

function applyTheme() {
  if (S.theme === 'system')
    document.documentElement.removeAttribute('data-theme');
  else
    document.documentElement.setAttribute('data-theme', S.theme);
}

function applyLang() {
  const root = document.documentElement;
  root.lang = currentLang();
  root.dir = currentLang() === 'fa' ? 'rtl' : 'ltr';
  if (document.title !== t('title')) document.title = t('title');
  setLanguage(currentLang());
  document.querySelectorAll('[data-t]').forEach((e) => setText(e, t(e.dataset.t)));
  document.querySelectorAll('[data-t-title]').forEach((e) => {
    e.title = t(e.dataset.tTitle);
    e.setAttribute('aria-label', e.title);
  });
  $('q').placeholder = t('search');
  buildRail();
}

function buildRail() {
  const rail = $('rail');
  const button = (view) =>
      el('button', {class: view === S.page ? 'on' : null, 'data-view': view, title: t(view), icon: view},
         el('span', {text: t(view)}));
  rail.replaceChildren(...PAGES.map(button), el('div', {class: 'grow'}), button('settings'));
  rail.classList.toggle('mini', store.get('mini', false, isBool));
}

// ---- navigation and the command bar

function go(view) {
  if (!isView(view)) view = 'processes';
  S.page = view;
  store.set('page', view);
  S.sel = null;
  document.querySelectorAll('#rail button').forEach((b) => b.classList.toggle('on', b.dataset.view === view));
  document.querySelectorAll('main.page > section')
      .forEach((s) => s.classList.toggle('on', s.id === 'pg-' + view));
  const table = currentTable();
  if (table) readViewport(table);
  setText($('pageTitle'), t(view));
  if ((view === 'services' || view === 'startup') && S[view] == null && LOADERS[view]) LOADERS[view]();
  if (view === 'settings') buildSettings();
  render();
}

function anyOpen() { return Object.values(S.open).some(Boolean); }

// The command bar's buttons in order: [action, text key, icon, shown, enabled].
function cmdbarButtons() {
  const v = S.page;
  const n = v === 'settings' ? 0 : selPids().length;
  const paused = S.speed === 'paused';
  const on = (views) => views.includes(v);
  const buttons = [
    ['run', 'runTask', 'run', v !== 'settings', true],
    ['eff', 'efficiency', 'leaf', on(['processes', 'details']), n >= 1],
    ['clearhist', 'clearHistory', 'history', v === 'history', true],
    ['end', 'endTask', 'end', on(['processes', 'details', 'users']), n >= 1],
    ['tree', 'endTree', 'tree', on(['processes', 'details']), n === 1],
    ['props', 'props', 'info', on(['processes', 'details', 'users']), n === 1],
    [
      'expandall', anyOpen() ? 'collapseAll' : 'expandAll', anyOpen() ? 'collapse' : 'expand',
      v === 'processes', true
    ],
    ['refresh', 'refresh', 'refresh', v !== 'settings', true],
    [
      'pause', paused ? 'resume' : 'pause', paused ? 'play' : 'pause',
      !on(['settings', 'services', 'startup']), true
    ],
  ];
  return buttons.filter((b) => b[3]);
}

function renderCmdbar() {
  const shown = cmdbarButtons().map(([act, key, ic, , enabled]) => [act, t(key), ic, !!enabled]);
  // A rebuilt bar repaints the whole window: the same buttons only change what changed in them.
  const bar = $('cmdbar');
  const look = JSON.stringify(shown.map((b) => b.slice(0, 3)));
  if (look === cmdbarLook && bar.children.length === shown.length) {
    shown.forEach(([, , , enabled], i) => {
      if (bar.children[i].disabled === enabled) bar.children[i].disabled = !enabled;
    });
    return;
  }
  cmdbarLook = look;
  bar.replaceChildren(...shown.map(
      ([act, text, ic, enabled]) =>
          el('button', {
            class: act === 'end' ? 'danger' : null,
            'data-act': act,
            disabled: !enabled,
            icon: ic,
            title: text,
          },
             el('span', {text}))));
}
// What the bar's buttons show, but for which are enabled.
let cmdbarLook = '';

// After a render or a refresh the selection may give other pids (the search hid its row, its process
// ended, or they came back): the buttons and an open row menu are enabled as they can act now.
function syncActions() {
  renderCmdbar();
  const menu = $('ctx');
  if (menu.hidden) return;
  // Only the items this turned off come back; an item the menu opened with disabled stays so.
  const can = selPids().length > 0;
  menu.querySelectorAll(can ? 'button[data-cannot]' : 'button:not(:disabled)').forEach((b) => {
    b.disabled = !can;
    b.toggleAttribute('data-cannot', !can);
  });
}

const BAR = {
  refresh() {
    if ((S.page === 'services' || S.page === 'startup') && LOADERS[S.page])
      LOADERS[S.page]();
    else
      tick();
  },
  pause() {
    if (S.speed === 'paused') {
      S.speed = store.get(
          'speedBefore', 'normal', (v) => Object.prototype.hasOwnProperty.call(SPEEDS, v) && SPEEDS[v] > 0);
    } else {
      store.set('speedBefore', S.speed);
      S.speed = 'paused';
    }
    store.set('speed', S.speed);
    schedule();
    renderCmdbar();
  },
  expandall() {
    if (anyOpen())
      S.open = {};
    else
      for (const g of S.groups || [])
        if (g && Array.isArray(g.pids) && g.pids.length > 1) S.open[g.key] = true;
    render();
  },
};

function runAction(act) {
  const f = BAR[act] || ACTIONS[act];
  if (f) f();
}

function start() {
  IPC = window.__VL_IPC__;
  store = makeStore(() => window.localStorage);
  setLanguage(chooseLang(store.get('lang', null), window.__VL_BOOT_LANG, navigator.language));
  S = readState(store);
  $('app').hidden = false;
  document.querySelectorAll('[data-icon]')
      .forEach((e) => e.insertAdjacentHTML('afterbegin', icon(e.dataset.icon)));
  document.head.append(el('style', {text: rowIconRules()}));
  applyTheme();
  applyLang();
  bind();
  if (S.opt.onTop) call('velto_window_ctl', {op: 'ontop'}).catch(() => {});
  // Runs at once, also while the window is still hidden behind the splash: the hand-over must not
  // show an empty page, and nothing here waits for a frame.
  tick().finally(() => {
    try {
      go(S.page);
      // Marked when asked: a paused page knows then that no start-up refresh is still to come.
      setTimeout(() => {
        S.startDone = true;
        tick();
      }, 400);
    } finally {
      call('velto_app_ready').catch((e) => toast('ready: ' + errorText(e)));
    }
  });
  go(S.page);
  schedule();
}
