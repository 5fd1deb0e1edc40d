// ---- start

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
      setTimeout(tick, 400);
    } finally {
      call('velto_app_ready').catch((e) => toast('ready: ' + errorText(e)));
    }
  });
  go(S.page);
  schedule();
}

if (typeof module === 'object' && module.exports) {
  module.exports = {
    I18N,
    LOCALES,
    PAGES,
    SPEEDS,
    HN,
    RESET_KEYS,
    setLanguage,
    t,
    nf,
    pct,
    bytes,
    mb,
    rate,
    bits,
    dur,
    when,
    esc,
    chooseLang,
    versionText,
    sortBy,
    matches,
    makeStore,
    readState,
    takeSample,
    takeGpus,
    icon,
    ICONS,
    nameHue,
    heat,
    buildGroups,
    sectionsOf,
    userGroups,
    niceMax,
    tileNets,
    engineOrder,
    serviceState,
    startTypeText,
    listOf,
    serviceRows,
    startupRows,
    accumulate,
    sampleX
  };
} else if (document.documentElement.classList.contains('native')) {
  start();
}
