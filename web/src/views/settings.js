// The settings view, and Reset.

function buildSettings() {
  const card = (title, hint, control, sub) => el(
      'div', {class: 'card' + (sub ? ' sub' : '')},
      el('label', {class: 'lbl'}, el('b', {text: title}), hint ? el('small', {text: hint}) : null), control);
  const choice = (values, current, label, onchange) => {
    const select =
        el('select', {onchange: (e) => onchange(e.target.value)},
           values.map((v) => el('option', {value: v, selected: v === current, text: label(v)})));
    select.value = current;
    return select;
  };
  // A choice held in the page state and the store under one name, taken into use at once.
  const kept = (name, values, textPrefix, apply) => choice(values, S[name], (v) => t(textPrefix + v), (v) => {
    S[name] = v;
    store.set(name, v);
    apply();
  });
  const check = (name) => el('input', {
    type: 'checkbox',
    checked: S.opt[name],
    'data-opt': name,
    onchange: (e) => {
      S.opt[name] = e.target.checked;
      store.set('opt', S.opt);
      if (name === 'onTop')
        call('velto_window_ctl', {op: S.opt.onTop ? 'ontop' : 'notontop'}).catch(() => {});
    }
  });
  const names = {fa: 'فارسی', en: 'English', de: 'Deutsch'};
  const meta = document.querySelector('meta[name="velto-version"]');
  $('settings')
      .replaceChildren(
          card(
              t('language'), t('languageHint'),
              choice(
                  ['fa', 'en', 'de'], currentLang(), (v) => names[v],
                  (v) => {
                    setLanguage(v);
                    store.set('lang', v);
                    applyLang();
                    go('settings');
                  })),
          card(t('speedSetting'), t('speedHint'), kept('speed', Object.keys(SPEEDS), 'sp_', schedule)),
          card(t('theme'), t('themeHint'), kept('theme', THEMES, 'th_', applyTheme)),
          card(
              t('defaultPage'), t('defaultPageHint'),
              choice(
                  PAGES, store.get('defaultPage', 'processes', (v) => PAGES.includes(v)), t,
                  (v) => store.set('defaultPage', v))),
          card(t('winMgmt'), t('winMgmtHint')),
          card(t('onTop'), null, check('onTop'), true),
          card(t('minimizeOnUse'), null, check('minimizeOnUse'), true),
          card(t('otherOpts'), t('otherHint')),
          card(t('histAll'), null, check('histAll'), true),
          card(t('askEff'), null, check('askEff'), true),
          el('div', {class: 'card'},
             el('button', {id: 'resetBtn', text: t('reset'), onclick: resetSettings})),
          el('div', {class: 'about'}, el('h2', {text: t('about')}), el('p', {text: t('aboutBody')}),
             el('p', {class: 'ver', text: t('version') + ' ' + versionText(meta ? meta.content : '')})),
      );
}

function resetSettings() {
  for (const k of RESET_KEYS) store.remove(k);
  location.reload();
}
