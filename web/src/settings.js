// The System Monitor page's script. It is kept in parts, joined in the order of parts.txt into the one
// served app.js: one script in one scope. Each part keeps its own state to itself and is used through
// its functions; the page state S is the one record they share. Everything but the start loads under
// node for the unit tests.
'use strict';

// This part: the views, speeds, themes and languages the page knows, and its stored settings
// ("vl.sysmon." + name, the value as JSON text) read into the page state.

const PAGES = ['processes', 'performance', 'history', 'users', 'details', 'services', 'startup'];
const SPEEDS = {
  high: 500,
  normal: 1000,
  low: 4000,
  paused: 0
};
const THEMES = ['system', 'light', 'dark'];
const HN = 60;
const LOCALES = {
  fa: 'fa-IR',
  en: 'en-GB',
  de: 'de-CH'
};
const STORE_PREFIX = 'vl.sysmon.';
// Removed by Reset; the last view, the speed before pause and the app usage survive it.
const RESET_KEYS = ['opt', 'speed', 'theme', 'defaultPage', 'sort', 'perfSel', 'perCore', 'mini', 'lang'];
const DEFAULT_OPT = {
  onTop: false,
  minimizeOnUse: true,
  histAll: true,
  askEff: true
};
const DEFAULT_SORT = {
  processes: ['name', 1],
  details: ['cpu', -1],
  users: ['cpu', -1],
  services: ['name', 1],
  startup: ['name', 1],
};

// Each stored value is checked for its shape: a value of the wrong kind is as unreadable as one that
// does not parse, and gives the default.
function makeStore(getStorage) {
  const storage = () => {
    try {
      return getStorage();
    } catch (e) {
      return null;
    }
  };
  return {
    get(name, fallback, valid) {
      try {
        const raw = storage().getItem(STORE_PREFIX + name);
        if (raw === null) return fallback;
        const value = JSON.parse(raw);
        return valid && !valid(value) ? fallback : value;
      } catch (e) {
        return fallback;
      }
    },
    set(name, value) {
      try {
        storage().setItem(STORE_PREFIX + name, JSON.stringify(value));
      } catch (e) {
        // A storage that cannot be written drops the setting without a message.
      }
    },
    remove(name) {
      try {
        storage().removeItem(STORE_PREFIX + name);
      } catch (e) {
      }
    },
  };
}

const isBool = (v) => typeof v === 'boolean';
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isView = (v) => PAGES.includes(v) || v === 'settings';

function readOptions(stored) {
  const opt = Object.assign({}, DEFAULT_OPT);
  if (isObject(stored))
    for (const k of Object.keys(DEFAULT_OPT))
      if (isBool(stored[k])) opt[k] = stored[k];
  return opt;
}

function readSort(stored) {
  const sort = {};
  for (const k of Object.keys(DEFAULT_SORT)) {
    const s = isObject(stored) ? stored[k] : null;
    const ok = Array.isArray(s) && s.length === 2 && typeof s[0] === 'string' && (s[1] === 1 || s[1] === -1);
    sort[k] = ok ? [s[0], s[1]] : DEFAULT_SORT[k].slice();
  }
  return sort;
}

// The page state at load, from the store.
function readState(store) {
  // A chosen start page is where the app opens; without one it opens on the last view, and a stored
  // view that is no view opens processes.
  let page = store.get('defaultPage', null, (v) => PAGES.includes(v));
  if (page === null) page = store.get('page', 'processes');
  if (!isView(page)) page = 'processes';
  return {
    page,
    speed: store.get('speed', 'normal', (v) => Object.prototype.hasOwnProperty.call(SPEEDS, v)),
    theme: store.get('theme', 'system', (v) => THEMES.includes(v)),
    q: '',
    snap: null,
    procs: [],
    self: 0,
    me: null,
    lastAt: 0,
    dt: 1,
    sel: null,
    open: {},
    perfSel: store.get('perfSel', 'cpu', (v) => typeof v === 'string'),
    perCore: store.get('perCore', false, isBool),
    sort: readSort(store.get('sort', null)),
    services: null,
    startup: null,
    timer: 0,
    busy: false,
    hist: {cpu: [], mem: [], diskR: [], diskW: [], cores: [], net: {}, temp: [], gpu: {}},
    gpus: [],
    gpuProcs: {},
    appPids: null,
    appsAt: 0,
    diskRate: null,
    opt: readOptions(store.get('opt', null)),
    usage: store.get('usage', null, isObject),
    groups: null,
    userGroups: null,
  };
}
