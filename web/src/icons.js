// Icons: 24-unit line drawings in the text colour, for the chrome and the rows.

const ICONS = {
  menu: '<path d="M4 6.5h16M4 12h16M4 17.5h16"/>',
  search: '<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>',
  processes:
      '<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><path d="M3.5 9.5h17M3.5 14.5h17M9 9.5v10"/>',
  performance: '<path d="M3.5 19.5h17"/><path d="M4.5 15.5l4.5-5 3.5 3 6.5-7"/><path d="M15 6.5h4v4"/>',
  users: '<circle cx="9" cy="8.5" r="3.2"/><path d="M3.5 19.5c.5-3.3 2.7-5.3 5.5-5.3s5 2 5.5 5.3"/>' +
      '<circle cx="16.5" cy="9" r="2.6"/><path d="M16 14.3c2.4-.2 4 1.6 4.5 4.7"/>',
  details: '<path d="M9.5 6.5h10M9.5 12h10M9.5 17.5h10"/>' +
      '<circle cx="5.5" cy="6.5" r="1"/><circle cx="5.5" cy="12" r="1"/><circle cx="5.5" cy="17.5" r="1"/>',
  services: '<circle cx="12" cy="12" r="3"/><path d="M12 3.5v3M12 17.5v3M3.5 12h3M17.5 12h3M6 6l2.1 2.1' +
      'M15.9 15.9L18 18M6 18l2.1-2.1M15.9 8.1L18 6"/>',
  startup: '<path d="M12 3c2.9 2 4.3 5.1 4.3 8.8L14.4 16H9.6l-1.9-4.2C7.7 8.1 9.1 5 12 3z"/>' +
      '<circle cx="12" cy="10" r="1.6"/><path d="M7.9 12.6L5.5 15.5l2.9 1M16.1 12.6l2.4 2.9-2.9 1M10.5 18.5' +
      'L12 21l1.5-2.5"/>',
  history: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  run: '<rect x="4" y="4" width="16" height="16" rx="2.5"/><path d="M12 8.5v7M8.5 12h7"/>',
  leaf: '<path d="M5.5 18.5C5.5 10.5 10.5 5 19 4.5c.5 8.8-4.8 14-12 14"/><path d="M5.5 18.5l7-7"/>',
  settings:
      '<circle cx="12" cy="12" r="2.8"/><path d="M11.1 3h1.8l1 2.7 1.2.5 2.6-1.2 1.3 1.3-1.2 2.6.5 1.2' +
      ' 2.7 1v1.8l-2.7 1-.5 1.2 1.2 2.6-1.3 1.3-2.6-1.2-1.2.5-1 2.7h-1.8l-1-2.7-1.2-.5-2.6 1.2-1.3-1.3' +
      ' 1.2-2.6-.5-1.2-2.7-1v-1.8l2.7-1 .5-1.2L5 6.3 6.3 5l2.6 1.2 1.2-.5z"/>',
  end: '<circle cx="12" cy="12" r="8.5"/><path d="M6 6l12 12"/>',
  tree:
      '<circle cx="6.5" cy="5.5" r="2"/><circle cx="17.5" cy="12" r="2"/><circle cx="17.5" cy="18.5" r="2"/>' +
      '<path d="M6.5 7.5v11h9M6.5 12h9"/>',
  refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4.5v4h-4"/>',
  pause: '<path d="M9 5.5v13M15 5.5v13"/>',
  play: '<path d="M8 5.5v13l10-6.5z"/>',
  info: '<circle cx="12" cy="12" r="8.5"/><path d="M12 11v5.5M12 7.5v.2"/>',
  copy: '<rect x="8.5" y="8.5" width="11" height="11" rx="2"/>' +
      '<path d="M15.5 8.5V6A1.5 1.5 0 0 0 14 4.5H6A1.5 1.5 0 0 0 4.5 6v8A1.5 1.5 0 0 0 6 15.5h2.5"/>',
  chev: '<path d="M9.5 6l6 6-6 6"/>',
  app: '<rect x="3.5" y="5" width="17" height="14" rx="2"/><path d="M3.5 9h17"/>',
  expand: '<path d="M7 6.5l5 5 5-5M7 12.5l5 5 5-5"/>',
  collapse: '<path d="M7 11.5l5-5 5 5M7 17.5l5-5 5 5"/>',
};

function icon(name) {
  return (
      '<svg class="ic ic-' + name +
      '" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor"' +
      ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' + (ICONS[name] || '') + '</svg>');
}

// Table rows draw their icons as masks: an inline SVG costs a row several elements to build and lay out.
const ROW_ICONS = ['app', 'users', 'chev'];

function rowIcon(name) { return '<i class="ic ri-' + name + '" aria-hidden="true"></i>'; }

function rowIconRules() {
  return ROW_ICONS
      .map((name) => {
        const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000"' +
            ' stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' + ICONS[name] + '</svg>';
        const url = 'url("data:image/svg+xml,' + encodeURIComponent(svg) + '")';
        return '.ri-' + name + '{-webkit-mask-image:' + url + ';mask-image:' + url + '}';
      })
      .join('\n');
}

