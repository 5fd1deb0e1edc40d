// The System Monitor page: the chrome (title bar, rail, command bar), navigation, settings, the refresh
// loop, the shared table, dialog, menu and toast machinery, and the word table with its formatters.
// Everything above the start section is pure enough to load under node for the unit tests.
'use strict';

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

const I18N = {
  fa: {
    runTask: 'اجرایِ کارِ تازه',
    runHint: 'نامِ برنامه، پوشه، سند یا نشانیِ اینترنتی را بنویسید تا باز شود.',
    run: 'اجرا',
    efficiency: 'حالتِ کم‌مصرف',
    effAsk: 'کم‌مصرف کردنِ «{n}»؟',
    effBody:
        'اولویتِ این کار پایین می‌آید تا بقیه روان‌تر بمانند. اگر کار کُند شد، دوباره به حالتِ معمولی برگردانید.',
    endTask: 'پایان دادن به کار',
    endTree: 'پایان دادن به درختِ کار',
    props: 'ویژگی‌ها',
    copyName: 'رونوشتِ نام',
    copyPid: 'رونوشتِ شناسه',
    copyCmd: 'رونوشتِ خطِ فرمان',
    refresh: 'تازه‌سازی',
    pause: 'درنگ',
    resume: 'ادامه',
    expandAll: 'باز کردنِ همه',
    collapseAll: 'بستنِ همه',
    clearHistory: 'پاک‌کردنِ پیشینه',
    prio: 'اولویت',
    prio_low: 'کم',
    prio_normal: 'معمولی',
    prio_high: 'بالا',
    prioDone: 'اولویت عوض شد.',
    prioFail: 'اولویت عوض نشد — شاید پروانهٔ بیشتر لازم است.',
    confirmEnd: 'پایان دادن به «{n}»؟',
    confirmEndBody:
        'اگر برنامه‌ای باز است، کارهایِ ذخیره‌نشده‌اش از دست می‌روند.',
    confirmTreeBody:
        'این کار و همهٔ کارهایی که خودش آغاز کرده است بسته می‌شوند. کارهایِ ذخیره‌نشده از دست می‌روند.',
    confirmGroupBody:
        'همهٔ {c} کارِ این برنامه بسته می‌شوند. کارهایِ ذخیره‌نشده از دست می‌روند.',
    cancel: 'انصراف',
    close: 'بستن',
    ended: '{n} کار بسته شد.',
    endFailed:
        'بسته نشد — شاید این کار از آنِ سامانه یا کاربرِ دیگری است و پروانهٔ بیشتر می‌خواهد.',
    copied: 'رونوشت برداشته شد.',
    noRows: 'چیزی یافت نشد.',
    loading: 'در حالِ خواندن…',
    services_none: 'فهرستِ خدمات خوانده نشد.',
    startup_none: 'برنامهٔ آغازی یافت نشد.',
    since: 'از {d}',
    title: 'پایشگرِ سامانه',
    search: 'جست‌وجویِ نام، شناسه یا کاربر',
    apps: 'برنامه‌ها',
    background: 'کارهایِ پس‌زمینه',
    winproc: 'کارهایِ سامانه',
    yours: 'کارهایِ شما',
    system: 'کارهایِ سامانه و کاربرانِ دیگر',
    st_running: 'در حالِ اجرا',
    st_sleeping: 'در انتظار',
    st_stopped: 'معلق',
    st_zombie: 'بی‌جان',
    st_dead: 'پایان‌یافته',
    st_other: 'دیگر',
    sv_running: 'در حالِ اجرا',
    sv_stopped: 'ایستاده',
    sv_other: 'دیگر',
    on: 'روشن',
    off: 'خاموش',
    auto: 'خودکار',
    manual: 'دستی',
    disabled: 'ازکارافتاده',
    about: 'دربارهٔ پایشگرِ سامانه',
    aboutBody:
        'پایشگرِ سامانهٔ ولتو بی اینترنت و بی ورود کار می‌کند و هیچ داده‌ای از این رایانه بیرون نمی‌فرستد. پروانه‌هایِ نرم‌افزارهایِ آزادِ به‌کاررفته همراهِ برنامه است.',
    units: ['بایت', 'کب', 'مب', 'گب', 'تب'],
    unitsLong: ['بایت', 'کیلوبایت', 'مگابایت', 'گیگابایت', 'ترابایت'],
    bits: ['بیت/ث', 'کیلوبیت/ث', 'مگابیت/ث', 'گیگابیت/ث'],
    perSec: '/ث',
    ghz: 'گیگاهرتز',
    pct: '٪',
    deg: '°',
    dayN: '{n} روز',
    none: '—',
    na: 'ندارد',
    pct100: '۱۰۰٪',
    zero: '۰',
    secs60: '{n} ثانیه',
    menu: 'فهرست',
    processes: 'کارها',
    performance: 'کارایی',
    history: 'پیشینهٔ برنامه‌ها',
    users: 'کاربران',
    gpu: 'پردازندهٔ گرافیکی',
    engine3D: 'سه‌بعدی',
    engineCopy: 'رونوشت',
    engineVideoDecode: 'رمزگشاییِ ویدیو',
    engineVideoProcessing: 'پردازشِ ویدیو',
    engineVideoEncode: 'رمزگذاریِ ویدیو',
    engineCompute: 'محاسبه',
    dedicated: 'حافظهٔ اختصاصیِ گرافیک',
    shared: 'حافظهٔ اشتراکیِ گرافیک',
    driver: 'نگارشِ راه‌انداز',
    driverDate: 'تاریخِ راه‌انداز',
    gpuLocation: 'جایگاهِ فیزیکی',
    cpuTime: 'زمانِ پردازنده',
    readTotal: 'خوانده‌شده در کل',
    writeTotal: 'نوشته‌شده در کل',
    winMgmt: 'مدیریتِ پنجره',
    winMgmtHint: 'رفتارِ پیش‌فرضِ پنجره',
    onTop: 'همیشه رویِ پنجره‌هایِ دیگر',
    minimizeOnUse: 'کوچک کردن هنگامِ کاربرد',
    otherOpts: 'گزینه‌هایِ دیگر',
    otherHint:
        'پیشینه برایِ همهٔ کارها، پرسش پیش از حالتِ کم‌مصرف',
    histAll: 'نمایشِ پیشینه برایِ همهٔ کارها',
    askEff: 'پیش از روشن کردنِ حالتِ کم‌مصرف بپرس',
    reset: 'بازگرداندنِ همهٔ تنظیمات به پیش‌فرض',
    details: 'جزئیات',
    services: 'خدمات',
    startup: 'برنامه‌هایِ آغازی',
    settings: 'تنظیمات',
    name: 'نام',
    status: 'وضعیت',
    cpu: 'پردازنده',
    memory: 'حافظه',
    disk: 'دیسک',
    network: 'شبکه',
    pid: 'شناسه',
    ppid: 'شناسهٔ والد',
    user: 'نامِ کاربری',
    vmem: 'حافظهٔ مجازی',
    started: 'آغاز',
    runtime: 'مدتِ اجرا',
    cmd: 'خطِ فرمان',
    path: 'مسیرِ برنامه',
    read: 'خواندن',
    write: 'نوشتن',
    desc: 'شرح',
    startType: 'نوعِ آغاز',
    command: 'فرمان',
    location: 'ثبت‌شده در',
    state: 'حالت',
    count: 'کارها',
    utilization: 'میزانِ کاربرد',
    speed: 'سرعت',
    uptime: 'مدتِ روشن بودن',
    cores: 'هسته‌ها',
    logical: 'پردازنده‌هایِ منطقی',
    load: 'میانگینِ بار (۱، ۵، ۱۵ دقیقه)',
    perCore: 'پردازنده‌هایِ منطقی',
    overall: 'کاربردِ کلی',
    inUse: 'در حالِ کاربرد',
    available: 'در دسترس',
    total: 'کل',
    swap: 'حافظهٔ مبادله',
    composition: 'ترکیبِ حافظه',
    free: 'آزاد',
    removable: 'جداشدنی',
    volumes: 'درایوها',
    activity: 'خواندن و نوشتن',
    send: 'ارسال',
    receive: 'دریافت',
    sentTotal: 'ارسال‌شده در کل',
    recvTotal: 'دریافت‌شده در کل',
    temps: 'دماها',
    hottest: 'داغ‌ترین',
    critical: 'بحرانی',
    osName: 'سیستم‌عامل',
    kernel: 'هستهٔ سیستم‌عامل',
    host: 'نامِ رایانه',
    arch: 'معماری',
    bootTime: 'آغاز به کار در',
    language: 'زبان',
    languageHint: 'زبانِ این برنامه',
    speedSetting: 'سرعتِ به‌روزرسانیِ زنده',
    speedHint: 'هر چند وقت یک بار عددها تازه شوند',
    sp_high: 'زیاد (۰٫۵ ثانیه)',
    sp_normal: 'معمولی (۱ ثانیه)',
    sp_low: 'کم (۴ ثانیه)',
    sp_paused: 'درنگ‌شده',
    theme: 'پوستهٔ برنامه',
    themeHint: 'روشن، تیره یا همانندِ سامانه',
    th_system: 'پیروی از تنظیمِ سامانه',
    th_light: 'روشن',
    th_dark: 'تیره',
    defaultPage: 'صفحهٔ آغازین',
    defaultPageHint: 'صفحه‌ای که برنامه با آن باز می‌شود',
    version: 'نگارش',
  },
  en: {
    runTask: 'Run new task',
    runHint: 'Type the name of a program, folder, document or internet resource to open it.',
    run: 'Run',
    efficiency: 'Efficiency mode',
    effAsk: 'Turn on efficiency mode for «{n}»?',
    effBody:
        'Its priority is lowered so everything else stays smooth. If it becomes slow, set it back to normal.',
    endTask: 'End task',
    endTree: 'End process tree',
    props: 'Properties',
    copyName: 'Copy name',
    copyPid: 'Copy PID',
    copyCmd: 'Copy command line',
    refresh: 'Refresh now',
    pause: 'Pause',
    resume: 'Resume',
    expandAll: 'Expand all',
    collapseAll: 'Collapse all',
    clearHistory: 'Delete usage history',
    prio: 'Priority',
    prio_low: 'Low',
    prio_normal: 'Normal',
    prio_high: 'High',
    prioDone: 'Priority changed.',
    prioFail: 'Could not change the priority — more rights may be needed.',
    confirmEnd: 'End «{n}»?',
    confirmEndBody: 'If an open program is associated with this process, unsaved data will be lost.',
    confirmTreeBody: 'This process and every process it started will end. Unsaved data will be lost.',
    confirmGroupBody: 'All {c} processes of this app will end. Unsaved data will be lost.',
    cancel: 'Cancel',
    close: 'Close',
    ended: '{n} process(es) ended.',
    endFailed: 'Could not end it — it may belong to the system or another user and need more rights.',
    copied: 'Copied.',
    noRows: 'Nothing found.',
    loading: 'Reading…',
    services_none: 'The list of services could not be read.',
    startup_none: 'No startup apps found.',
    since: 'since {d}',
    title: 'System Monitor',
    search: 'Type a name, PID or user to search',
    apps: 'Apps',
    background: 'Background processes',
    winproc: 'System processes',
    yours: 'Your processes',
    system: 'System and other users',
    st_running: 'Running',
    st_sleeping: 'Waiting',
    st_stopped: 'Suspended',
    st_zombie: 'Zombie',
    st_dead: 'Ended',
    st_other: 'Other',
    sv_running: 'Running',
    sv_stopped: 'Stopped',
    sv_other: 'Other',
    on: 'Enabled',
    off: 'Disabled',
    auto: 'Automatic',
    manual: 'Manual',
    disabled: 'Disabled',
    about: 'About System Monitor',
    aboutBody:
        'Velto System Monitor works with no internet and no sign-in; nothing about this computer is ever sent anywhere. Open-source licences are included with the app.',
    units: ['B', 'KB', 'MB', 'GB', 'TB'],
    unitsLong: ['B', 'KB', 'MB', 'GB', 'TB'],
    bits: ['bps', 'Kbps', 'Mbps', 'Gbps'],
    perSec: '/s',
    ghz: 'GHz',
    pct: '%',
    deg: '°',
    dayN: '{n} d',
    none: '—',
    na: 'N/A',
    pct100: '100%',
    zero: '0',
    secs60: '{n} seconds',
    menu: 'Menu',
    processes: 'Processes',
    performance: 'Performance',
    history: 'App history',
    users: 'Users',
    gpu: 'GPU',
    engine3D: '3D',
    engineCopy: 'Copy',
    engineVideoDecode: 'Video decode',
    engineVideoProcessing: 'Video processing',
    engineVideoEncode: 'Video encode',
    engineCompute: 'Compute',
    dedicated: 'Dedicated GPU memory',
    shared: 'Shared GPU memory',
    driver: 'Driver version',
    driverDate: 'Driver date',
    gpuLocation: 'Physical location',
    cpuTime: 'CPU time',
    readTotal: 'Read in total',
    writeTotal: 'Written in total',
    winMgmt: 'Window management',
    winMgmtHint: 'Default window behaviour',
    onTop: 'Always on top',
    minimizeOnUse: 'Minimize on use',
    otherOpts: 'Other options',
    otherHint: 'History for all processes, confirmation before efficiency mode',
    histAll: 'Show history for all processes',
    askEff: 'Ask me before applying efficiency mode',
    reset: 'Reset all settings to default',
    details: 'Details',
    services: 'Services',
    startup: 'Startup apps',
    settings: 'Settings',
    name: 'Name',
    status: 'Status',
    cpu: 'CPU',
    memory: 'Memory',
    disk: 'Disk',
    network: 'Network',
    pid: 'PID',
    ppid: 'Parent PID',
    user: 'User name',
    vmem: 'Virtual memory',
    started: 'Started',
    runtime: 'Running for',
    cmd: 'Command line',
    path: 'Image path',
    read: 'Read',
    write: 'Write',
    desc: 'Description',
    startType: 'Startup type',
    command: 'Command',
    location: 'Registered in',
    state: 'State',
    count: 'Processes',
    utilization: 'Utilization',
    speed: 'Speed',
    uptime: 'Up time',
    cores: 'Cores',
    logical: 'Logical processors',
    load: 'Load average (1, 5, 15 min)',
    perCore: 'Logical processors',
    overall: 'Overall utilization',
    inUse: 'In use',
    available: 'Available',
    total: 'Total',
    swap: 'Swap',
    composition: 'Memory composition',
    free: 'Free',
    removable: 'Removable',
    volumes: 'Volumes',
    activity: 'Read and write',
    send: 'Send',
    receive: 'Receive',
    sentTotal: 'Sent in total',
    recvTotal: 'Received in total',
    temps: 'Temperatures',
    hottest: 'Hottest',
    critical: 'Critical',
    osName: 'Operating system',
    kernel: 'Kernel',
    host: 'Computer name',
    arch: 'Architecture',
    bootTime: 'Started at',
    language: 'Language',
    languageHint: 'Language of this app',
    speedSetting: 'Real time update speed',
    speedHint: 'How often the numbers refresh',
    sp_high: 'High (0.5 s)',
    sp_normal: 'Normal (1 s)',
    sp_low: 'Low (4 s)',
    sp_paused: 'Paused',
    theme: 'App theme',
    themeHint: 'Light, dark or like the system',
    th_system: 'Use system setting',
    th_light: 'Light',
    th_dark: 'Dark',
    defaultPage: 'Default start page',
    defaultPageHint: 'The page the app opens with',
    version: 'Version',
  },
  de: {
    runTask: 'Neuen Task ausführen',
    runHint: 'Name eines Programms, Ordners, Dokuments oder einer Internetressource eingeben.',
    run: 'Ausführen',
    efficiency: 'Effizienzmodus',
    effAsk: 'Effizienzmodus für «{n}» einschalten?',
    effBody: 'Die Priorität wird gesenkt, damit alles andere flüssig bleibt.',
    endTask: 'Task beenden',
    endTree: 'Prozessstruktur beenden',
    props: 'Eigenschaften',
    copyName: 'Name kopieren',
    copyPid: 'PID kopieren',
    copyCmd: 'Befehlszeile kopieren',
    refresh: 'Jetzt aktualisieren',
    pause: 'Anhalten',
    resume: 'Fortsetzen',
    expandAll: 'Alle erweitern',
    collapseAll: 'Alle reduzieren',
    clearHistory: 'Verlauf löschen',
    prio: 'Priorität',
    prio_low: 'Niedrig',
    prio_normal: 'Normal',
    prio_high: 'Hoch',
    prioDone: 'Priorität geändert.',
    prioFail: 'Priorität konnte nicht geändert werden.',
    confirmEnd: '«{n}» beenden?',
    confirmEndBody:
        'Wenn ein geöffnetes Programm zu diesem Prozess gehört, gehen nicht gespeicherte Daten verloren.',
    confirmTreeBody:
        'Dieser Prozess und alle von ihm gestarteten Prozesse werden beendet. Nicht gespeicherte Daten gehen verloren.',
    confirmGroupBody: 'Alle {c} Prozesse dieser App werden beendet. Nicht gespeicherte Daten gehen verloren.',
    cancel: 'Abbrechen',
    close: 'Schließen',
    ended: '{n} Prozess(e) beendet.',
    endFailed: 'Konnte nicht beendet werden – er gehört evtl. dem System oder einem anderen Benutzer.',
    copied: 'Kopiert.',
    noRows: 'Nichts gefunden.',
    loading: 'Wird gelesen…',
    services_none: 'Die Dienstliste konnte nicht gelesen werden.',
    startup_none: 'Keine Autostart-Apps gefunden.',
    since: 'seit {d}',
    title: 'Systemmonitor',
    search: 'Name, PID oder Benutzer suchen',
    apps: 'Apps',
    background: 'Hintergrundprozesse',
    winproc: 'Systemprozesse',
    yours: 'Ihre Prozesse',
    system: 'System und andere Benutzer',
    st_running: 'Wird ausgeführt',
    st_sleeping: 'Wartend',
    st_stopped: 'Angehalten',
    st_zombie: 'Zombie',
    st_dead: 'Beendet',
    st_other: 'Andere',
    sv_running: 'Wird ausgeführt',
    sv_stopped: 'Beendet',
    sv_other: 'Andere',
    on: 'Aktiviert',
    off: 'Deaktiviert',
    auto: 'Automatisch',
    manual: 'Manuell',
    disabled: 'Deaktiviert',
    about: 'Über Systemmonitor',
    aboutBody:
        'Der Velto-Systemmonitor arbeitet ohne Internet und ohne Anmeldung; nichts über diesen Computer wird gesendet. Die Open-Source-Lizenzen liegen der App bei.',
    units: ['B', 'KB', 'MB', 'GB', 'TB'],
    unitsLong: ['B', 'KB', 'MB', 'GB', 'TB'],
    bits: ['Bit/s', 'kBit/s', 'MBit/s', 'GBit/s'],
    perSec: '/s',
    ghz: 'GHz',
    pct: ' %',
    deg: ' °',
    dayN: '{n} T',
    none: '—',
    na: 'k. A.',
    pct100: '100 %',
    zero: '0',
    secs60: '{n} Sekunden',
    menu: 'Menü',
    processes: 'Prozesse',
    performance: 'Leistung',
    history: 'App-Verlauf',
    users: 'Benutzer',
    gpu: 'GPU',
    engine3D: '3D',
    engineCopy: 'Kopieren',
    engineVideoDecode: 'Videodecodierung',
    engineVideoProcessing: 'Videoverarbeitung',
    engineVideoEncode: 'Videocodierung',
    engineCompute: 'Berechnung',
    dedicated: 'Dedizierter GPU-Speicher',
    shared: 'Gemeinsamer GPU-Speicher',
    driver: 'Treiberversion',
    driverDate: 'Treiberdatum',
    gpuLocation: 'Physischer Standort',
    cpuTime: 'CPU-Zeit',
    readTotal: 'Insgesamt gelesen',
    writeTotal: 'Insgesamt geschrieben',
    winMgmt: 'Fensterverwaltung',
    winMgmtHint: 'Standardverhalten der Fenster',
    onTop: 'Immer im Vordergrund',
    minimizeOnUse: 'Bei Verwendung minimieren',
    otherOpts: 'Weitere Optionen',
    otherHint: 'Verlauf für alle Prozesse, Rückfrage vor dem Effizienzmodus',
    histAll: 'Verlauf für alle Prozesse anzeigen',
    askEff: 'Vor dem Effizienzmodus nachfragen',
    reset: 'Alle Einstellungen zurücksetzen',
    details: 'Details',
    services: 'Dienste',
    startup: 'Autostart-Apps',
    settings: 'Einstellungen',
    name: 'Name',
    status: 'Status',
    cpu: 'CPU',
    memory: 'Arbeitsspeicher',
    disk: 'Datenträger',
    network: 'Netzwerk',
    pid: 'PID',
    ppid: 'Übergeordnete PID',
    user: 'Benutzername',
    vmem: 'Virtueller Speicher',
    started: 'Gestartet',
    runtime: 'Laufzeit',
    cmd: 'Befehlszeile',
    path: 'Abbildpfad',
    read: 'Lesen',
    write: 'Schreiben',
    desc: 'Beschreibung',
    startType: 'Starttyp',
    command: 'Befehl',
    location: 'Eingetragen in',
    state: 'Zustand',
    count: 'Prozesse',
    utilization: 'Auslastung',
    speed: 'Geschwindigkeit',
    uptime: 'Betriebszeit',
    cores: 'Kerne',
    logical: 'Logische Prozessoren',
    load: 'Durchschnittslast (1, 5, 15 min)',
    perCore: 'Logische Prozessoren',
    overall: 'Gesamtauslastung',
    inUse: 'In Verwendung',
    available: 'Verfügbar',
    total: 'Gesamt',
    swap: 'Auslagerungsspeicher',
    composition: 'Speicheraufteilung',
    free: 'Frei',
    removable: 'Wechseldatenträger',
    volumes: 'Volumes',
    activity: 'Lesen und Schreiben',
    send: 'Senden',
    receive: 'Empfangen',
    sentTotal: 'Insgesamt gesendet',
    recvTotal: 'Insgesamt empfangen',
    temps: 'Temperaturen',
    hottest: 'Höchste',
    critical: 'Kritisch',
    osName: 'Betriebssystem',
    kernel: 'Kernel',
    host: 'Computername',
    arch: 'Architektur',
    bootTime: 'Gestartet um',
    language: 'Sprache',
    languageHint: 'Sprache dieser App',
    speedSetting: 'Aktualisierungsgeschwindigkeit',
    speedHint: 'Wie oft die Werte aktualisiert werden',
    sp_high: 'Hoch (0.5 s)',
    sp_normal: 'Normal (1 s)',
    sp_low: 'Niedrig (4 s)',
    sp_paused: 'Angehalten',
    theme: 'App-Design',
    themeHint: 'Hell, dunkel oder wie das System',
    th_system: 'Systemeinstellung verwenden',
    th_light: 'Hell',
    th_dark: 'Dunkel',
    defaultPage: 'Standard-Startseite',
    defaultPageHint: 'Die Seite, mit der die App startet',
    version: 'Version',
  },
};

// ---- texts and formatting

let L = 'fa';
let numberFormats = new Map();  // decimals -> Intl.NumberFormat, for the current language
let dateFormat = null;
let collator = null;
let textRanks = new Map();  // text -> its place in the collator's order, for the current language

function setLanguage(lang) {
  L = Object.prototype.hasOwnProperty.call(I18N, lang) ? lang : 'fa';
  numberFormats = new Map();
  dateFormat = null;
  collator = null;
  textRanks = new Map();
}

function t(key, values) {
  let text = I18N[L] && I18N[L][key];
  if (text === undefined) text = I18N.en[key];
  if (text === undefined) return key;
  if (values && typeof text === 'string') {
    text = text.replace(
        /\{(\w+)\}/g,
        (_, name) => Object.prototype.hasOwnProperty.call(values, name) && values[name] != null ?
            String(values[name]) :
            '',
    );
  }
  return text;
}

function isNum(n) { return typeof n === 'number' && Number.isFinite(n); }

function nf(n, decimals) {
  const d = decimals || 0;
  let format = numberFormats.get(d);
  if (!format) {
    format = new Intl.NumberFormat(LOCALES[L], {
      minimumFractionDigits: d,
      maximumFractionDigits: d,
      useGrouping: true,
    });
    numberFormats.set(d, format);
  }
  return format.format(isNum(n) ? n : 0);
}

function pct(value, decimals) { return nf(value, decimals || 0) + t('pct'); }

function bytes(count, long) {
  const units = t(long ? 'unitsLong' : 'units');
  let v = isNum(count) && count > 0 ? count : 0;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return nf(v, i === 0 ? 0 : v < 100 ? 1 : 0) + ' ' + units[i];
}

function mb(count) { return nf((isNum(count) ? count : 0) / 1048576, 1) + ' ' + t('units')[2]; }

function rate(perSecond) { return bytes(perSecond) + t('perSec'); }

function bits(perSecond) {
  const units = t('bits');
  let v = isNum(perSecond) && perSecond > 0 ? perSecond * 8 : 0;
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1000;
    i++;
  }
  return nf(v, v < 100 && i > 0 ? 1 : 0) + ' ' + units[i];
}

function dur(seconds) {
  let s = isNum(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  const days = Math.floor(s / 86400);
  s -= days * 86400;
  const zero = nf(0);
  const pad = (n) => nf(n).padStart(2, zero);
  const clock = [Math.floor(s / 3600), Math.floor((s % 3600) / 60), s % 60].map(pad).join(':');
  return (days ? t('dayN', {n: nf(days)}) + ' ' : '') + clock;
}

function when(unixSeconds) {
  if (!unixSeconds) return t('none');
  try {
    if (!dateFormat) {
      dateFormat = new Intl.DateTimeFormat(L === 'fa' ? 'fa-IR-u-ca-persian' : LOCALES[L], {
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
        hour: '2-digit',
        minute: '2-digit',
        second: '2-digit',
        hourCycle: 'h23',
      });
    }
    return dateFormat.format(new Date(unixSeconds * 1000));
  } catch (e) {
    return String(unixSeconds);
  }
}

const ESCAPES = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  '\'': '&#39;'
};

function esc(text) { return text == null ? '' : String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]); }

// The stored choice, else the first non-empty of the boot language, the browser's and "fa"; a
// language the table lacks gives "fa" rather than falling through to the next candidate.
function chooseLang(stored, boot, browser) {
  if (typeof stored === 'string' && Object.prototype.hasOwnProperty.call(I18N, stored)) return stored;
  const first = [boot, browser, 'fa'].find((c) => typeof c === 'string' && c !== '');
  const code = first.slice(0, 2).toLowerCase();
  return Object.prototype.hasOwnProperty.call(I18N, code) ? code : 'fa';
}

function versionText(version) {
  if (L !== 'fa') return version;
  return String(version).split('.').map((part) => nf(Number(part))).join('\u066b');
}

const asText = (v) => (v == null ? '' : String(v));

// The collator is slow and a refresh sorts the same names again, so the order of the texts sorted last
// is kept as ranks (texts the collator finds equal share one) and made anew only when a text is new.
function rankTexts(list, key) {
  if (!list.some((x) => !textRanks.has(asText(x[key])))) return;
  if (!collator) collator = new Intl.Collator(LOCALES[L], {numeric: true, sensitivity: 'base'});
  const texts = [...new Set(list.map((x) => asText(x[key])))].sort(collator.compare);
  textRanks = new Map();
  texts.forEach((text, i) => {
    const same = i > 0 && collator.compare(texts[i - 1], text) === 0;
    textRanks.set(text, same ? textRanks.get(texts[i - 1]) : i);
  });
}

function sortBy(list, key, dir) {
  if (list.some((x) => typeof x[key] === 'string')) rankTexts(list, key);
  return list.sort((x, y) => {
    const a = x[key];
    const b = y[key];
    if (typeof a === 'string' || typeof b === 'string')
      return (textRanks.get(asText(a)) - textRanks.get(asText(b))) * dir;
    return ((Number(a) || 0) - (Number(b) || 0)) * dir;
  });
}

function matches(p, q) {
  if (!q) return true;
  const needle = q.toLowerCase();
  const has = (v) => typeof v === 'string' && v.toLowerCase().includes(needle);
  return has(p.name) || String(p.pid).includes(needle) || has(p.user) || has(p.cmd);
}

// ---- stored settings: "vl.sysmon." + name, the value as JSON text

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

function push(series, value) {
  series.push(isNum(value) ? value : 0);
  if (series.length > HN) series.splice(0, series.length - HN);
}

// Takes one snapshot and process reply into the state at monotonic time `now` (ms).
function takeSample(S, snap, reply, now) {
  S.dt = S.lastAt ? Math.max(0.05, (now - S.lastAt) / 1000) : 1;
  S.lastAt = now;
  S.snap = isObject(snap) ? snap : {};
  S.procs = reply && Array.isArray(reply.processes) ? reply.processes : [];
  S.self = reply && isNum(reply.self) ? reply.self : 0;
  if (S.me == null) {
    const own = S.procs.find((p) => p && p.pid === S.self);
    if (own && typeof own.user === 'string') S.me = own.user;
  }
  let read = 0;
  let written = 0;
  for (const p of S.procs) {
    p.readRate = (isNum(p.read) ? p.read : 0) / S.dt;
    p.writeRate = (isNum(p.written) ? p.written : 0) / S.dt;
    read += p.readRate;
    written += p.writeRate;
  }
  const h = S.hist;
  const cpu = isObject(S.snap.cpu) ? S.snap.cpu : {};
  const mem = isObject(S.snap.memory) ? S.snap.memory : {};
  push(h.cpu, cpu.usage);
  push(h.mem, mem.total > 0 ? (mem.used / mem.total) * 100 : 0);
  push(h.diskR, read);
  push(h.diskW, written);
  (Array.isArray(cpu.cores) ? cpu.cores : []).forEach((core, i) => {
    if (!h.cores[i]) h.cores[i] = [];
    push(h.cores[i], core && core.usage);
  });
  for (const n of Array.isArray(S.snap.networks) ? S.snap.networks : []) {
    if (!n || typeof n.name !== 'string') continue;
    if (!Object.prototype.hasOwnProperty.call(h.net, n.name)) h.net[n.name] = {rx: [], tx: []};
    push(h.net[n.name].rx, n.rx_per_s);
    push(h.net[n.name].tx, n.tx_per_s);
  }
  let hottest = 0;
  for (const s of Array.isArray(S.snap.temps) ? S.snap.temps : []) {
    if (s && isNum(s.c) && s.c > hottest) hottest = s.c;
  }
  push(h.temp, hottest);
  S.diskRate = {read, write: written};
}

function takeGpus(S, reply) {
  S.gpus = reply && Array.isArray(reply.gpus) ? reply.gpus : [];
  S.gpuProcs = reply && isObject(reply.procs) ? reply.procs : {};
  for (const g of S.gpus) {
    if (!g || g.id == null) continue;
    const id = String(g.id);
    if (!Object.prototype.hasOwnProperty.call(S.hist.gpu, id)) S.hist.gpu[id] = {util: [], mem: [], eng: {}};
    const series = S.hist.gpu[id];
    push(series.util, g.util);
    push(series.mem, g.ded_total ? g.ded_used : g.shared_used);
    if (isObject(g.engines)) {
      for (const [name, value] of Object.entries(g.engines)) {
        if (!Object.prototype.hasOwnProperty.call(series.eng, name)) series.eng[name] = [];
        push(series.eng[name], value);
      }
    }
  }
}

// ---- icons: 24-unit line drawings in the text colour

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

// ---- the page (native mode only)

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

function render() {
  const renderer = RENDER[S.page];
  if (renderer) renderer();
}

function selPids() {
  if (typeof S.sel === 'string' && S.sel.startsWith('p:')) {
    const pid = Number(S.sel.slice(2));
    return S.procs.some((p) => p.pid === pid) ? [pid] : [];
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
  root.lang = L;
  root.dir = L === 'fa' ? 'rtl' : 'ltr';
  document.title = t('title');
  setLanguage(L);
  document.querySelectorAll('[data-t]').forEach((e) => (e.textContent = t(e.dataset.t)));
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
  $('pageTitle').textContent = t(view);
  if ((view === 'services' || view === 'startup') && S[view] == null && LOADERS[view]) LOADERS[view]();
  if (view === 'settings') buildSettings();
  renderCmdbar();
  render();
}

function anyOpen() { return Object.values(S.open).some(Boolean); }

function renderCmdbar() {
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
  $('cmdbar').replaceChildren(
      ...buttons.filter((b) => b[3])
          .map(
              ([act, key, ic, , enabled]) =>
                  el('button', {
                    class: act === 'end' ? 'danger' : null,
                    'data-act': act,
                    disabled: !enabled,
                    icon: ic,
                    title: t(key),
                  },
                     el('span', {text: t(key)}))),
  );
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
    renderCmdbar();
    render();
  },
};

function runAction(act) {
  const f = BAR[act] || ACTIONS[act];
  if (f) f();
}

// ---- refresh loop

function tick() {
  if (S.busy) return Promise.resolve();
  S.busy = true;
  return Promise.all([call('sysmon_snapshot'), call('sysmon_processes')])
      .then(
          ([snap, reply]) => {
            takeSample(S, snap, reply, performance.now());
            accumulateUsage();
            call('sysmon_gpus').then((r) => takeGpus(S, r), () => {});
            const now = Date.now();
            if (!S.appsAt || now - S.appsAt > 5000) {
              S.appsAt = now;
              call('sysmon_app_windows')
                  .then(
                      (r) => (S.appPids = new Set(r && Array.isArray(r.pids) ? r.pids : [])),
                      () => {},
                  );
            }
            render();
          },
          (e) => toast(errorText(e)),
          )
      .catch((e) => console.error(e))
      .finally(() => {
        S.busy = false;
      });
}

function schedule() {
  clearInterval(S.timer);
  S.timer = 0;
  const ms = SPEEDS[S.speed];
  if (ms) S.timer = setInterval(() => document.visibilityState !== 'hidden' && tick(), ms);
}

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

// ---- dialog, toast, menu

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
  dlg.replaceChildren(el('div', {class: 'body'}, content), foot);
  $('scrim').hidden = false;
  if (focus) focus.focus();
}

function closeDialog() {
  $('scrim').hidden = true;
  $('dlg').replaceChildren();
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

// ---- settings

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
                  ['fa', 'en', 'de'], L, (v) => names[v],
                  (v) => {
                    setLanguage(v);
                    store.set('lang', v);
                    applyLang();
                    go('settings');
                  })),
          card(
              t('speedSetting'), t('speedHint'),
              choice(
                  Object.keys(SPEEDS), S.speed, (v) => t('sp_' + v),
                  (v) => {
                    S.speed = v;
                    store.set('speed', v);
                    schedule();
                  })),
          card(
              t('theme'), t('themeHint'),
              choice(
                  THEMES, S.theme, (v) => t('th_' + v),
                  (v) => {
                    S.theme = v;
                    store.set('theme', v);
                    applyTheme();
                  })),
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

// ---- keys

function onKey(e) {
  const k = e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  const q = $('q');
  if (k === 'Escape') {
    hideMenu();
    if (!$('scrim').hidden) closeDialog();
    if (document.activeElement === q) {
      q.value = '';
      S.q = '';
      render();
    }
    return;
  }
  if (!$('scrim').hidden) return;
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
  } else if (e.ctrlKey && k === 'Tab') {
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
        renderCmdbar();
      } else if (e.detail === 2) {
        openRow(row);
      }
    } else {
      return;
    }
    clickTaken = true;
    setTimeout(() => (clickTaken = false), 0);
  });
  area.addEventListener('contextmenu', (e) => {
    const row = e.target.closest('tbody tr[data-key]');
    if (!row) return;
    e.preventDefault();
    selectRow(row);
    menu({x: e.clientX, y: e.clientY}, rowMenuItems());
  });
  document.addEventListener('mousedown', (e) => {
    if (!$('ctx').hidden && !$('ctx').contains(e.target)) hideMenu();
  });
  $('scrim').addEventListener('click', (e) => {
    if (e.target === $('scrim')) closeDialog();
  });
  document.addEventListener('keydown', onKey);
  for (const table of document.querySelectorAll('main.page .scroll > table')) {
    table.parentElement.addEventListener('scroll', () => trackViewport(table), {passive: true});
    new ResizeObserver(() => trackViewport(table)).observe(table.parentElement);
  }
  bindViews();
  document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && tick());
  addEventListener('resize', () => S.page === 'performance' && render());
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', render);
}

// ---- views: the pure parts (grouping, tiles, states, accounting), loadable under node

const num = (v) => (isNum(v) ? v : 0);

function nameHue(name) {
  const s = String(name == null ? '' : name);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 360;
  return h;
}

// The alpha of the heat colour behind a cell, for a load where 1 is "full".
function heat(v) { return Math.min(0.62, Math.max(0, num(v)) * 0.62).toFixed(3); }

// Groups by section and name, in reply order; `gpuProcs` maps pids to graphics shares.
function buildGroups(procs, q, me, appPids, gpuProcs) {
  const byKey = new Map();
  const list = [];
  for (const p of procs) {
    if (!p || !matches(p, q)) continue;
    const sec = me != null && p.user === me ? 'a' : 'b';
    const name = p.name == null ? '' : String(p.name);
    const key = 'g:' + sec + ':' + name;
    let g = byKey.get(key);
    if (!g) {
      g = {key, sec, name, cpu: 0, mem: 0, disk: 0, gpu: 0, pids: [], kids: [], status: p.status, app: false};
      byKey.set(key, g);
      list.push(g);
    }
    g.cpu += num(p.cpu);
    g.mem += num(p.mem);
    g.disk += num(p.readRate) + num(p.writeRate);
    g.gpu = Math.min(100, g.gpu + num(gpuProcs && gpuProcs[p.pid]));
    g.pids.push(p.pid);
    g.kids.push(p);
    if (p.status === 'running') g.status = 'running';
    if (appPids && appPids.has(p.pid)) g.app = true;
  }
  return list;
}

// Three sections once any window pid is known, else two.
function sectionsOf(groups, appPids) {
  const parts = appPids && appPids.size ?
      [
        ['apps', (g) => g.app], ['background', (g) => !g.app && g.sec === 'a'],
        ['winproc', (g) => !g.app && g.sec === 'b']
      ] :
      [['yours', (g) => g.sec === 'a'], ['system', (g) => g.sec === 'b']];
  return parts.map(([key, test]) => ({key, groups: groups.filter(test)}));
}

function userGroups(procs, q) {
  const byName = new Map();
  for (const p of procs) {
    if (!p || !matches(p, q)) continue;
    const name = typeof p.user === 'string' && p.user !== '' ? p.user : t('none');
    let g = byName.get(name);
    if (!g) {
      g = {key: 'u:' + name, name, count: 0, cpu: 0, mem: 0, disk: 0, pids: [], kids: []};
      byName.set(name, g);
    }
    g.count++;
    g.cpu += num(p.cpu);
    g.mem += num(p.mem);
    g.disk += num(p.readRate) + num(p.writeRate);
    g.pids.push(p.pid);
    g.kids.push(p);
  }
  return [...byName.values()];
}

function niceMax(v) {
  if (!(v > 0)) return 1024;
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  const m = v / p;
  return p * ([1, 2, 5].find((s) => m <= s) || 10);
}

const VIRTUAL_NET = /^(lo|veth|docker|br-|virbr|vnet|cni|flannel|kube|tap)/i;

// The interfaces that get a tile: real ones, busiest first, at most 8.
function tileNets(networks) {
  return (Array.isArray(networks) ? networks : [])
      .filter(
          (n) => n && typeof n.name === 'string' && !n.virtual && !VIRTUAL_NET.test(n.name) &&
              !/loopback/i.test(n.name))
      .sort((a, b) => num(b.rx_total) + num(b.tx_total) - (num(a.rx_total) + num(a.tx_total)))
      .slice(0, 8);
}

const ENGINE_ORDER = ['3D', 'Copy', 'VideoDecode', 'VideoProcessing', 'VideoEncode', 'Compute'];

function engineOrder(names) {
  const rank = (n) => (ENGINE_ORDER.includes(n) ? ENGINE_ORDER.indexOf(n) : ENGINE_ORDER.length);
  return names.slice().sort((a, b) => rank(a) - rank(b));
}

// "activating" is neither up nor down yet, so it stays "other".
function serviceState(status) {
  const s = String(status == null ? '' : status).toLowerCase();
  if (s.startsWith('running') || s.startsWith('active')) return 'running';
  if (['stopped', 'inactive', 'dead', 'failed', 'exited'].some((w) => s.includes(w))) return 'stopped';
  return 'other';
}

// A word-table key for the known start types, else the text as received.
function startTypeText(raw) {
  const s = String(raw == null ? '' : raw);
  const l = s.toLowerCase();
  if (l.includes('auto')) return t('auto');
  if (l.includes('manual')) return t('manual');
  if (l.includes('disabled') || l.includes('masked')) return t('disabled');
  return s === '' ? t('none') : s;
}

// An array, one object as a list of one, anything else as no entries.
function listOf(reply, field) {
  const v = isObject(reply) ? reply[field] : null;
  return Array.isArray(v) ? v.filter(isObject) : isObject(v) ? [v] : [];
}

function serviceRows(list) {
  return list.map((s) => ({
                    name: s.Name == null ? '' : String(s.Name),
                    desc: s.DisplayName == null ? '' : String(s.DisplayName),
                    state: serviceState(s.Status),
                    raw: s.Status == null ? '' : String(s.Status),
                    start: startTypeText(s.StartType),
                  }));
}

function startupRows(list) {
  return list.map((e) => ({
                    name: e.Name == null ? '' : String(e.Name),
                    command: e.Command == null ? '' : String(e.Command),
                    location: e.Location == null ? '' : String(e.Location),
                    enabled: e.Enabled === false ? 0 : 1,
                  }));
}

// Adds one refresh interval of `dt` seconds to the app usage record; returns the record.
function accumulate(usage, procs, logical, dt, histAll, appPids, nowSeconds) {
  const u = isObject(usage) && isObject(usage.apps) ? usage : {since: nowSeconds, apps: {}};
  const n = logical > 0 ? logical : 1;
  const only = !histAll && appPids && appPids.size ? appPids : null;
  for (const p of procs) {
    if (!p || (only && !only.has(p.pid))) continue;
    const name = p.name == null ? '' : String(p.name);
    if (!Object.prototype.hasOwnProperty.call(u.apps, name)) u.apps[name] = {cpu: 0, read: 0, write: 0};
    const e = u.apps[name];
    e.cpu += (num(p.cpu) / 100) * n * dt;
    e.read += num(p.read);
    e.write += num(p.written);
  }
  return u;
}

// X of sample i of n on a chart `w` wide: the newest at the trailing edge of the reading direction.
function sampleX(i, n, w, rtl) {
  const x = w - (n - 1 - i) * (w / (HN - 1));
  return rtl ? w - x : x;
}

// ---- views: the page

const TOTAL_MEM = () => num(S.snap && S.snap.memory && S.snap.memory.total);

function stateCell(status) {
  const key = I18N.en['st_' + status] !== undefined ? status : 'other';
  const cls = status === 'running'             ? 'st-running' :
      status === 'zombie' || status === 'dead' ? 'st-dead' :
                                                 'st-other';
  return '<span class="' + cls + '">' + esc(t('st_' + key)) + '</span>';
}

const shaded = (v) => ' style="background-color:rgba(var(--heat),' + heat(v) + ')"';
const selMark = (key) => (key === S.sel ? ' sel' : '');
const emptyRow = (cols, key) => '<tr class="empty"><td colspan="' + cols + '">' + esc(t(key)) + '</td></tr>';
const appTile = (name, sat, light, ic) => '<span class="tile" style="background:hsl(' + nameHue(name) + ' ' +
    sat + ' ' + light + ')">' + rowIcon(ic) + '</span>';

function selName() {
  const key = typeof S.sel === 'string' ? S.sel : '';
  if (key.startsWith('p:')) {
    const pid = Number(key.slice(2));
    const p = S.procs.find((x) => x.pid === pid);
    return p ? String(p.name) : String(pid);
  }
  return key.slice(2).replace(/^[ab]:/, '');
}

function machineTotals() {
  const cpu = isObject(S.snap.cpu) ? S.snap.cpu : {};
  const mem = isObject(S.snap.memory) ? S.snap.memory : {};
  return {
    cpu: pct(num(cpu.usage), 0),
    mem: pct(mem.total > 0 ? (num(mem.used) / mem.total) * 100 : 0, 0),
  };
}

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

RENDER.processes = () => {
  if (!S.lastAt) return;
  const table = $('tProc');
  const totals = machineTotals();
  const dr = S.diskRate || {read: 0, write: 0};
  const hasGpu = S.gpus.length > 0;
  const gpuTop = hasGpu ? pct(Math.max(...S.gpus.map((g) => num(g && g.util))), 0) : t('na');
  setHead(
      table,
      [
        th('processes', 'name', t('name')), th('processes', 'status', t('status')),
        th('processes', 'cpu', t('cpu'), true, totals.cpu),
        th('processes', 'mem', t('memory'), true, totals.mem),
        th('processes', 'disk', t('disk'), true, rate(dr.read + dr.write)),
        th('processes', 'gpu', t('gpu'), true, gpuTop)
      ],
      ['auto', 150, 100, 120, 120, 100]);
  const groups = buildGroups(S.procs, S.q, S.me, S.appPids, S.gpuProcs);
  const [key, dir] = S.sort.processes;
  sortBy(groups, key, dir);
  S.groups = groups;
  const total = TOTAL_MEM();
  const mbps = (v) => esc(nf(v / 1048576, 1) + ' ' + t('units')[2] + t('perSec'));
  const gpuText = (v) => (hasGpu ? esc(pct(num(v), 1)) : '');
  const out = [];
  for (const section of sectionsOf(groups, S.appPids)) {
    if (!section.groups.length) continue;
    const title = t(section.key) + ' (' + nf(section.groups.length) + ')';
    out.push({h: SECTION_H, html: () => '<tr class="section"><td colspan="6">' + esc(title) + '</td></tr>'});
    for (const g of section.groups) {
      const many = g.pids.length > 1;
      const open = many && !!S.open[g.key];
      out.push({
        key: g.key,
        h: ROW_H,
        html: () => '<tr data-key="' + esc(g.key) + '" class="grp' + selMark(g.key) + '"><td title="' +
            esc(g.name) + '"><div class="nm">' +
            (many ? '<button class="exp' + (open ? ' open' : '') + '" tabindex="-1">' + rowIcon('chev') +
                     '</button>' :
                    '<span class="exp-pad"></span>') +
            ' ' + appTile(g.name, '55%', '45%', 'app') + ' <span class="iso nmt" dir="auto">' + esc(g.name) +
            '</span>' + (many ? ' <span class="muted">(' + esc(nf(g.pids.length)) + ')</span>' : '') +
            '</div></td><td>' + (many ? '' : stateCell(g.status)) + '</td><td class="num"' +
            shaded(g.cpu / 100) + '>' + esc(pct(g.cpu, 1)) + '</td><td class="num"' +
            shaded(total > 0 ? (g.mem / total) * 4 : 0) + '>' + esc(mb(g.mem)) + '</td><td class="num"' +
            shaded(g.disk / (50 * 1048576)) + '>' + mbps(g.disk) + '</td><td class="num"' +
            shaded(g.gpu / 100) + '>' + (hasGpu ? esc(pct(g.gpu, 1)) : '') + '</td></tr>'
      });
      if (!open) continue;
      for (const p of sortBy(g.kids.slice(), 'cpu', -1)) {
        const k = 'p:' + p.pid;
        const cmd = p.cmd ? String(p.cmd) : String(p.name);
        out.push({
          key: k,
          h: ROW_H,
          html: () => '<tr data-key="' + k + '" class="child' + selMark(k) + '"><td title="' + esc(cmd) +
              '"><span class="mono">' + esc(cmd) + '</span></td><td>' + stateCell(p.status) +
              '</td><td class="num"' + shaded(num(p.cpu) / 100) + '>' + esc(pct(num(p.cpu), 1)) +
              '</td><td class="num"' + shaded(total > 0 ? (num(p.mem) / total) * 4 : 0) + '>' +
              esc(mb(p.mem)) + '</td><td class="num">' + mbps(num(p.readRate) + num(p.writeRate)) +
              '</td><td class="num">' + gpuText(S.gpuProcs[p.pid]) + '</td></tr>'
        });
      }
    }
  }
  setRows(table, out, emptyRow(6, 'noRows'));
};

RENDER.users = () => {
  if (!S.lastAt) return;
  const table = $('tUsers');
  const totals = machineTotals();
  setHead(
      table,
      [
        th('users', 'name', t('user')), th('users', 'count', t('count'), true),
        th('users', 'cpu', t('cpu'), true, totals.cpu), th('users', 'mem', t('memory'), true, totals.mem),
        th('users', 'disk', t('disk'), true)
      ],
      ['auto', 130, 120, 140, 140]);
  const groups = userGroups(S.procs, S.q);
  const [key, dir] = S.sort.users;
  sortBy(groups, key, dir);
  S.userGroups = groups;
  const total = TOTAL_MEM();
  const out = [];
  for (const g of groups) {
    const open = !!S.open[g.key];
    out.push({
      key: g.key,
      h: ROW_H,
      html: () => '<tr data-key="' + esc(g.key) + '" class="grp' + selMark(g.key) + '"><td title="' +
          esc(g.name) + '"><div class="nm"><button class="exp' + (open ? ' open' : '') + '" tabindex="-1">' +
          rowIcon('chev') + '</button> ' + appTile(g.name, '45%', '42%', 'users') +
          ' <span class="iso nmt" dir="auto">' + esc(g.name) + '</span>' +
          (S.me != null && g.name === S.me ? ' <span class="muted">(' + esc(t('yours')) + ')</span>' : '') +
          '</div></td><td class="num">' + esc(nf(g.count)) + '</td><td class="num"' + shaded(g.cpu / 100) +
          '>' + esc(pct(g.cpu, 1)) + '</td><td class="num"' + shaded(total > 0 ? (g.mem / total) * 2 : 0) +
          '>' + esc(mb(g.mem)) + '</td><td class="num">' + esc(rate(g.disk)) + '</td></tr>'
    });
    if (!open) continue;
    for (const p of sortBy(g.kids.slice(), 'cpu', -1).slice(0, 400)) {
      const k = 'p:' + p.pid;
      out.push({
        key: k,
        h: ROW_H,
        html: () => '<tr data-key="' + k + '" class="child' + selMark(k) +
            '"><td><span class="iso" dir="auto">' + esc(p.name) + '</span> <span class="muted">' +
            esc(nf(p.pid)) + '</span></td><td></td><td class="num">' + esc(pct(num(p.cpu), 1)) +
            '</td><td class="num">' + esc(mb(p.mem)) + '</td><td class="num">' +
            esc(rate(num(p.readRate) + num(p.writeRate))) + '</td></tr>'
      });
    }
  }
  setRows(table, out, emptyRow(5, 'noRows'));
};

RENDER.details = () => {
  if (!S.lastAt) return;
  const table = $('tDetails');
  const cols = [
    ['name', 'name', 200], ['pid', 'pid', 80, 1], ['status', 'status', 110], ['user', 'user', 120],
    ['cpu', 'cpu', 80, 1], ['mem', 'memory', 110, 1], ['vmem', 'vmem', 120, 1], ['rdps', 'read', 100, 1],
    ['wrps', 'write', 100, 1], ['start', 'started', 170], ['cmd', 'cmd', 'auto']
  ];
  setHead(table, cols.map(([k, label, , n]) => th('details', k, t(label), !!n)), cols.map((c) => c[2]));
  const rows =
      S.procs.filter((p) => p && matches(p, S.q)).map((p) => ({
                                                        p,
                                                        name: String(p.name == null ? '' : p.name),
                                                        pid: p.pid,
                                                        status: String(p.status || ''),
                                                        user: typeof p.user === 'string' ? p.user : '',
                                                        cpu: num(p.cpu),
                                                        mem: num(p.mem),
                                                        vmem: num(p.vmem),
                                                        rdps: num(p.readRate),
                                                        wrps: num(p.writeRate),
                                                        start: num(p.start),
                                                        cmd: String(p.cmd || ''),
                                                      }));
  const [key, dir] = S.sort.details;
  sortBy(rows, key, dir);
  const total = TOTAL_MEM();
  const out = rows.map((r) => {
    const k = 'p:' + r.pid;
    return {
      key: k,
      h: ROW_H,
      html: () => '<tr data-key="' + k + '" class="' + selMark(k).trim() + '"><td title="' +
          esc(r.p.exe || r.name) + '"><span class="iso" dir="auto">' + esc(r.name) +
          '</span></td><td class="num">' + esc(String(r.pid)) + '</td><td>' + stateCell(r.status) +
          '</td><td>' + bdi(r.user || t('none')) + '</td><td class="num"' + shaded(r.cpu / 100) + '>' +
          esc(pct(r.cpu, 1)) + '</td><td class="num"' + shaded(total > 0 ? (r.mem / total) * 4 : 0) + '>' +
          esc(mb(r.mem)) + '</td><td class="num">' + esc(mb(r.vmem)) + '</td><td class="num">' +
          esc(rate(r.rdps)) + '</td><td class="num">' + esc(rate(r.wrps)) + '</td><td>' + esc(when(r.start)) +
          '</td><td title="' + esc(r.cmd) + '"><span class="mono">' + esc(r.cmd) + '</span></td></tr>'
    };
  });
  setRows(table, out, emptyRow(11, 'noRows'));
};

function loadList(view, cmd, field) {
  S.loading = S.loading || {};
  S.loading[view] = true;
  render();
  return call(cmd).then((r) => listOf(r, field), () => []).then((list) => {
    S[view] = list;
    S.loading[view] = false;
    render();
  });
}

LOADERS.services = () => loadList('services', 'sysmon_services', 'services');
LOADERS.startup = () => loadList('startup', 'sysmon_startup', 'startup');

RENDER.services = () => {
  const table = $('tServices');
  setHead(
      table,
      [
        th('services', 'name', t('name')), th('services', 'desc', t('desc')),
        th('services', 'state', t('status')), th('services', 'start', t('startType'))
      ],
      [260, 'auto', 150, 150]);
  if (S.loading && S.loading.services) return setRows(table, [], emptyRow(4, 'loading'));
  if (S.services == null) return setRows(table, [], '');
  const q = S.q.toLowerCase();
  const rows = serviceRows(S.services).filter((r) => (r.name + ' ' + r.desc).toLowerCase().includes(q));
  const [key, dir] = S.sort.services;
  sortBy(rows, key, dir);
  const out = rows.map((r) => ({
                         h: ROW_H,
                         html: () => '<tr><td title="' + esc(r.name) + '"><span class="mono">' + esc(r.name) +
                             '</span></td><td title="' + esc(r.desc) + '"><span class="iso" dir="auto">' +
                             esc(r.desc) + '</span></td><td title="' + esc(r.raw) + '"><span class="' +
                             (r.state === 'running' ? 'st-running' : 'st-other') + '">' +
                             esc(t('sv_' + r.state)) + '</span></td><td>' + bdi(r.start) + '</td></tr>'
                       }));
  setRows(table, out, emptyRow(4, S.services.length ? 'noRows' : 'services_none'));
};

RENDER.startup = () => {
  const table = $('tStartup');
  setHead(
      table,
      [
        th('startup', 'name', t('name')), th('startup', 'command', t('command')),
        th('startup', 'location', t('location')), th('startup', 'enabled', t('state'))
      ],
      [240, 'auto', 260, 120]);
  if (S.loading && S.loading.startup) return setRows(table, [], emptyRow(4, 'loading'));
  if (S.startup == null) return setRows(table, [], '');
  const q = S.q.toLowerCase();
  const rows = startupRows(S.startup).filter((r) => (r.name + ' ' + r.command).toLowerCase().includes(q));
  const [key, dir] = S.sort.startup;
  sortBy(rows, key, dir);
  const out =
      rows.map((r) => ({
                 h: ROW_H,
                 html: () => '<tr><td><span class="iso" dir="auto">' + esc(r.name) +
                     '</span></td><td title="' + esc(r.command) + '"><span class="mono">' + esc(r.command) +
                     '</span></td><td title="' + esc(r.location) + '"><span class="mono">' + esc(r.location) +
                     '</span></td><td><span class="' + (r.enabled ? 'st-running' : 'st-other') + '">' +
                     esc(t(r.enabled ? 'on' : 'off')) + '</span></td></tr>'
               }));
  setRows(table, out, emptyRow(4, 'startup_none'));
};

// ---- app history

function accumulateUsage() {
  const logical = num(S.snap && S.snap.cpu && S.snap.cpu.logical);
  const now = Date.now();
  S.usage = accumulate(S.usage, S.procs, logical, S.dt, S.opt.histAll, S.appPids, Math.floor(now / 1000));
  if (!S.usageSavedAt || now - S.usageSavedAt > 30000) {
    S.usageSavedAt = now;
    store.set('usage', S.usage);
  }
}

RENDER.history = () => {
  const u = isObject(S.usage) && isObject(S.usage.apps) ? S.usage : {since: 0, apps: {}};
  const since = t('since', {d: when(u.since)});
  if ($('histSince').textContent !== since) $('histSince').textContent = since;
  const table = $('tHistory');
  setHead(
      table,
      [
        th('history', 'name', t('name')), th('history', 'cpu', t('cpuTime'), true),
        th('history', 'read', t('readTotal'), true), th('history', 'write', t('writeTotal'), true)
      ],
      ['auto', 160, 160, 160]);
  const q = S.q.toLowerCase();
  const rows = Object.entries(u.apps)
                   .filter(([name, e]) => isObject(e) && num(e.cpu) >= 1 && name.toLowerCase().includes(q))
                   .map(([name, e]) => ({name, cpu: num(e.cpu), read: num(e.read), write: num(e.write)}));
  const [key, dir] = S.sort.history || ['cpu', -1];
  sortBy(rows, key, dir);
  const out =
      rows.map((r) => ({
                 h: ROW_H,
                 html: () => '<tr><td title="' + esc(r.name) + '">' + appTile(r.name, '55%', '45%', 'app') +
                     ' <span class="iso" dir="auto">' + esc(r.name) + '</span></td><td class="num">' +
                     esc(dur(r.cpu)) + '</td><td class="num">' + esc(bytes(r.read)) +
                     '</td><td class="num">' + esc(bytes(r.write)) + '</td></tr>'
               }));
  setRows(table, out, emptyRow(4, 'noRows'));
};

ACTIONS.clearhist = () => {
  S.usage = {since: Math.floor(Date.now() / 1000), apps: {}};
  store.set('usage', S.usage);
  render();
};

// ---- performance

function cssVar(name) { return getComputedStyle(document.documentElement).getPropertyValue(name).trim(); }

// Series: {data, color, dashed, unfilled}; the canvas keeps its displayed size in device pixels.
function draw(canvas, series, max, grid) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(10, Math.round(canvas.clientWidth * ratio));
  const h = Math.max(10, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, w, h);
  if (grid) {
    g.strokeStyle = cssVar('--chart-grid');
    g.lineWidth = 1;
    g.setLineDash([]);
    g.beginPath();
    for (let i = 1; i < 10; i++) {
      const y = Math.floor((h * i) / 10) + 0.5;
      g.moveTo(0, y);
      g.lineTo(w, y);
    }
    for (let i = 1; i < 20; i++) {
      const x = Math.floor((w * i) / 20) + 0.5;
      g.moveTo(x, 0);
      g.lineTo(x, h);
    }
    g.stroke();
  }
  const rtl = document.documentElement.dir === 'rtl';
  for (const s of series) {
    const data = s.data || [];
    if (!data.length) continue;
    const n = data.length;
    const pts = data.map(
        (v,
         i) => [sampleX(i, n, w, rtl), h - Math.min(1, Math.max(0, num(v) / max)) * (h - 2 * ratio) - ratio]);
    g.beginPath();
    pts.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
    g.strokeStyle = s.color;
    g.lineWidth = 1.5 * ratio;
    g.setLineDash(s.dashed ? [4 * ratio, 3 * ratio] : []);
    g.stroke();
    if (!s.unfilled) {
      g.lineTo(pts[n - 1][0], h);
      g.lineTo(pts[0][0], h);
      g.closePath();
      g.globalAlpha = 0.16;
      g.fillStyle = s.color;
      g.fill();
      g.globalAlpha = 1;
    }
  }
}

function perfTiles() {
  const h = S.hist;
  const snap = S.snap || {};
  const cpu = isObject(snap.cpu) ? snap.cpu : {};
  const mem = isObject(snap.memory) ? snap.memory : {};
  const firstLetter = (key) => Array.from(t(key))[0] || '';
  const peak = (...lists) => Math.max(1, ...lists.flat().map(num));
  const mhz = num(cpu.mhz) || num(Array.isArray(cpu.cores) && cpu.cores[0] && cpu.cores[0].mhz);
  const tiles = [
    {
      id: 'cpu',
      color: '--cpu',
      name: t('cpu'),
      sum: pct(num(cpu.usage)) + '  ' + nf(mhz / 1000, 2) + ' ' + t('ghz'),
      series: [{data: h.cpu}],
      max: 100
    },
    {
      id: 'mem',
      color: '--mem',
      name: t('memory'),
      sum: bytes(mem.used) + ' / ' + bytes(mem.total) + ' (' +
          pct(mem.total > 0 ? (num(mem.used) / mem.total) * 100 : 0) + ')',
      series: [{data: h.mem}],
      max: 100
    },
    {
      id: 'disk',
      color: '--disk',
      name: t('disk'),
      sum: t('read') + ' ' + rate(S.diskRate ? S.diskRate.read : 0) + ' · ' + t('write') + ' ' +
          rate(S.diskRate ? S.diskRate.write : 0),
      series: [{data: h.diskR}, {data: h.diskW, dashed: true, unfilled: true}],
      max: niceMax(peak(h.diskR, h.diskW))
    },
  ];
  for (const n of tileNets(snap.networks)) {
    const series = h.net[n.name] || {rx: [], tx: []};
    tiles.push({
      id: 'net:' + n.name,
      color: '--net',
      name: t('network'),
      net: n,
      lead: n.name,
      sum: n.name + ' · ' + firstLetter('send') + ' ' + bits(n.tx_per_s) + ' ' + firstLetter('receive') +
          ' ' + bits(n.rx_per_s),
      series: [{data: series.rx}, {data: series.tx, dashed: true, unfilled: true}],
      max: niceMax(peak(series.rx, series.tx))
    });
  }
  S.gpus.forEach((card, i) => {
    if (!card || card.id == null) return;
    const series = h.gpu[String(card.id)] || {util: []};
    tiles.push({
      id: 'gpu:' + card.id,
      color: '--gpu',
      name: t('gpu') + ' ' + nf(i),
      gpu: card,
      lead: String(card.name || ''),
      sum: String(card.name || '') + ' · ' + (isNum(card.util) ? pct(card.util) : t('na')) +
          (isNum(card.temp) ? ' (' + nf(card.temp) + t('deg') + ')' : ''),
      series: [{data: series.util}],
      max: 100
    });
  });
  if (Array.isArray(snap.temps) && snap.temps.length)
    tiles.push({
      id: 'temp',
      color: '--temp',
      name: t('temps'),
      sum: t('hottest') + ' ' + nf(h.temp.length ? h.temp[h.temp.length - 1] : 0) + t('deg'),
      series: [{data: h.temp}],
      max: 110
    });
  return tiles;
}

const fig = (label, value) => '<div class="fig"><div class="muted">' + esc(label) +
    '</div><div class="figure">' + esc(value) + '</div></div>';
// A value taken from the system keeps its own direction inside the page's.
const bdi = (text) => '<bdi>' + esc(text) + '</bdi>';
const kvRow = (label, markup, cls) => '<tr><td class="muted">' + esc(label) + '</td><td' +
    (cls ? ' class="' + cls + '"' : '') + '>' + markup + '</td></tr>';
const kv = (label, value) => kvRow(label, esc(value));
const kvIso = (label, value) => kvRow(label, bdi(value));
const barLine = (share, color) => '<div class="bar" style="color:var(' + color +
    ')"><i style="width:' + Math.min(100, Math.max(0, share)).toFixed(1) + '%"></i></div>';

function detailBody(tile) {
  const snap = S.snap || {};
  const kind = tile.id.split(':')[0];
  if (kind === 'cpu') {
    const cpu = isObject(snap.cpu) ? snap.cpu : {};
    const load = Array.isArray(snap.load) ? snap.load : [];
    const os = isObject(snap.os) ? snap.os : {};
    const mhz = num(cpu.mhz) || num(Array.isArray(cpu.cores) && cpu.cores[0] && cpu.cores[0].mhz);
    return '<div class="figs">' + fig(t('utilization'), pct(num(cpu.usage))) +
        fig(t('speed'), nf(mhz / 1000, 2) + ' ' + t('ghz')) + fig(t('processes'), nf(num(snap.processes))) +
        fig(t('uptime'), dur(os.uptime)) + '</div><table class="kv">' +
        kv(t('cores'), nf(num(cpu.physical))) + kv(t('logical'), nf(num(cpu.logical))) +
        (num(load[0]) || num(load[1]) ?
             kvRow(t('load'), esc(load.slice(0, 3).map((v) => nf(num(v), 2)).join('  ')), 'pre') :
             '') +
        kvIso(t('osName'), os.long || os.name || '') + kvIso(t('kernel'), os.kernel || '') +
        kvIso(t('host'), os.host || '') + kvIso(t('arch'), os.arch || '') + kv(t('bootTime'), when(os.boot)) +
        '</table>';
  }
  if (kind === 'mem') {
    const m = isObject(snap.memory) ? snap.memory : {};
    const share = m.total > 0 ? (num(m.used) / m.total) * 100 : 0;
    return '<div class="muted">' + esc(t('composition')) +
        '</div><div class="composition"><i style="width:' + share.toFixed(1) +
        '%"></i></div><div class="figs">' + fig(t('inUse'), bytes(m.used)) +
        fig(t('available'), bytes(m.available)) + fig(t('total'), bytes(m.total)) +
        fig(t('swap'), bytes(m.swap_used) + ' / ' + bytes(m.swap_total)) + '</div>';
  }
  if (kind === 'disk') {
    const vols = (Array.isArray(snap.disks) ? snap.disks : [])
                     .filter(
                         (d) => d && num(d.total) > 0 &&
                             !/^(\/snap|\/boot\/efi|\/var\/lib\/docker)/.test(String(d.mount)));
    return '<div class="figs">' + fig(t('read'), rate(S.diskRate ? S.diskRate.read : 0)) +
        fig(t('write'), rate(S.diskRate ? S.diskRate.write : 0)) + '</div><h3>' + esc(t('volumes')) +
        '</h3>' +
        vols.map(
                (d) => '<div class="vol"><div class="line"><span class="mono">' + esc(d.mount) + '</span>' +
                    ' · ' + bdi(d.fs || '') + esc(d.removable ? ' · ' + t('removable') : '') +
                    '<span class="end">' + esc(t('free') + ' ' + bytes(d.free) + ' / ' + bytes(d.total)) +
                    '</span></div>' + barLine(((d.total - num(d.free)) / d.total) * 100, '--disk') + '</div>')
            .join('');
  }
  if (kind === 'net') {
    const name = tile.id.slice(4);
    const n =
        (Array.isArray(snap.networks) ? snap.networks : []).find((x) => x && x.name === name) || tile.net;
    return '<div class="figs">' + fig(t('send'), bits(n.tx_per_s)) + fig(t('receive'), bits(n.rx_per_s)) +
        fig(t('sentTotal'), bytes(n.tx_total)) + fig(t('recvTotal'), bytes(n.rx_total)) + '</div>';
  }
  if (kind === 'gpu') {
    const c = tile.gpu;
    return '<div class="figs">' + fig(t('utilization'), isNum(c.util) ? pct(c.util) : t('na')) +
        (c.ded_total ? fig(t('dedicated'), bytes(c.ded_used) + ' / ' + bytes(c.ded_total)) : '') +
        (c.shared_total ? fig(t('shared'), bytes(c.shared_used) + ' / ' + bytes(c.shared_total)) : '') +
        fig(t('temps'), isNum(c.temp) ? nf(c.temp) + t('deg') : t('na')) + '</div><table class="kv">' +
        kvIso(t('driver'), c.driver || t('na')) +
        (c.driver_date ? kv(t('driverDate'), when(Date.parse(c.driver_date) / 1000)) : '') +
        kvIso(t('gpuLocation'), c.location || t('na')) + '</table>';
  }
  const sensors = (Array.isArray(snap.temps) ? snap.temps : [])
                      .filter(isObject)
                      .slice()
                      .sort((a, b) => num(b.c) - num(a.c));
  return sensors
      .map(
          (s) => '<div class="vol"><div class="line">' + bdi(s.label) + '<span class="end">' +
              esc(nf(num(s.c)) + t('deg') +
                  (isNum(s.critical) ? ' · ' + t('critical') + ' ' + nf(s.critical) + t('deg') : '')) +
              '</span></div>' + barLine((num(s.c) / (num(s.critical) || 100)) * 100, '--temp') + '</div>')
      .join('');
}

function detailSkeleton(tile) {
  const kind = tile.id.split(':')[0];
  const head =
      '<div class="phead"><h2>' + esc(tile.name) + '</h2><span class="psub" dir="auto"></span></div>';
  let chart;
  if (kind === 'gpu') {
    const c = tile.gpu;
    const names = engineOrder(Object.keys(isObject(c.engines) ? c.engines : {})).slice(0, 4);
    chart = '<div class="engines">' +
        names
            .map(
                (e) => '<div><div class="line"><span>' + esc(I18N.en['engine' + e] ? t('engine' + e) : e) +
                    '</span><span>' + esc(t('pct100')) +
                    '</span></div><canvas class="chart-engine" data-eng="' + esc(e) + '"></canvas></div>')
            .join('') +
        '</div><div class="line"><span>' + esc(t(c.ded_total ? 'dedicated' : 'shared')) +
        '</span><span class="gmax"></span></div><canvas class="chart-gmem"></canvas>';
  } else if (kind === 'cpu' && S.perCore) {
    chart = '<div class="line"><span>' + esc(t('utilization') + ' — ' + t('perCore')) + '</span><span>' +
        esc(t('pct100')) + '</span></div><div class="cores">' +
        S.hist.cores.map((_, i) => '<canvas class="chart-core" data-core="' + i + '"></canvas>').join('') +
        '</div>';
  } else {
    const top = kind === 'cpu' || kind === 'mem' ? 'utilization' : kind === 'temp' ? 'hottest' : 'activity';
    const legend = kind === 'disk' || kind === 'net' ? '<div class="legend"><span class="sw"></span>' +
            esc(t(kind === 'net' ? 'receive' : 'read')) + ' <span class="sw pale"></span>' +
            esc(t(kind === 'net' ? 'send' : 'write') + ' (- -)') + '</div>' :
                                                       '';
    chart = '<div class="line"><span>' + esc(t(top)) + '</span><span class="pmax"></span></div>' +
        '<canvas class="chart-big"></canvas><div class="line muted"><span>' + esc(t('secs60', {n: nf(60)})) +
        '</span><span>' + esc(t('zero')) + '</span></div>' + legend;
  }
  const toggle = kind === 'cpu' ?
      '<button class="toggle" data-act="percore">' + esc(t(S.perCore ? 'overall' : 'perCore')) + '</button>' :
      '';
  return '<div class="pdetail" style="--c:var(' + tile.color + ')">' + head + '<div class="pchart">' + chart +
      '</div>' + toggle + '<div class="pbody"></div></div>';
}

RENDER.performance = () => {
  if (!S.lastAt) return;
  const tiles = perfTiles();
  if (!tiles.some((x) => x.id === S.perfSel)) S.perfSel = 'cpu';
  const list = $('perfList');
  const ids = tiles.map((x) => x.id).join('\n') + '\n' + L;
  if (S.perfIds !== ids) {
    S.perfIds = ids;
    list.innerHTML =
        tiles
            .map(
                (x) => '<div class="ptile" data-tile="' + esc(x.id) + '"><canvas style="color:var(' +
                    x.color + ')"></canvas><div><div class="pname">' + esc(x.name) +
                    '</div><div class="psum"></div></div></div>')
            .join('');
  }
  const nodes = list.children;
  tiles.forEach((x, i) => {
    const node = nodes[i];
    node.classList.toggle('on', x.id === S.perfSel);
    const sum = node.querySelector('.psum');
    if (sum.textContent !== x.sum) {
      // An interface's or card's name leads the summary in its own direction.
      sum.innerHTML = x.lead ? bdi(x.lead) + esc(x.sum.slice(x.lead.length)) : esc(x.sum);
    }
    const color = cssVar(x.color);
    draw(node.querySelector('canvas'), x.series.map((s) => Object.assign({color}, s)), x.max, false);
  });
  const tile = tiles.find((x) => x.id === S.perfSel);
  const main = $('perfMain');
  const kind = tile.id.split(':')[0];
  const skel = tile.id + '\n' + (kind === 'cpu' ? S.perCore : '') + '\n' + L;
  if (S.perfSkel !== skel) {
    S.perfSkel = skel;
    S.perfBody = null;
    main.innerHTML = detailSkeleton(tile);
  }
  const color = cssVar(tile.color);
  const snap = S.snap || {};
  const sub = kind === 'cpu' ? String((snap.cpu && snap.cpu.brand) || '') :
      kind === 'mem'         ? bytes(snap.memory && snap.memory.total, true) :
      kind === 'net'         ? tile.id.slice(4) :
      kind === 'gpu'         ? String(tile.gpu.name || '') :
                               '';
  const subNode = main.querySelector('.psub');
  if (subNode.textContent !== sub) subNode.textContent = sub;
  const max = main.querySelector('.pmax');
  if (max) {
    const text = kind === 'cpu' || kind === 'mem' ? t('pct100') :
        kind === 'disk'                           ? rate(tile.max) :
        kind === 'temp'                           ? nf(tile.max) + t('deg') :
                                                    bits(tile.max);
    if (max.textContent !== text) max.textContent = text;
  }
  const big = main.querySelector('.chart-big');
  if (big) draw(big, tile.series.map((s) => Object.assign({color}, s)), tile.max, true);
  main.querySelectorAll('.chart-core')
      .forEach((c) => draw(c, [{data: S.hist.cores[Number(c.dataset.core)] || [], color}], 100, true));
  if (kind === 'gpu') {
    const series = S.hist.gpu[String(tile.gpu.id)] || {mem: [], eng: {}};
    main.querySelectorAll('.chart-engine')
        .forEach((c) => draw(c, [{data: series.eng[c.dataset.eng] || [], color}], 100, true));
    const c = tile.gpu;
    const memMax = num(c.ded_total) || num(c.shared_total) || 1;
    const gmax = main.querySelector('.gmax');
    if (gmax.textContent !== bytes(memMax)) gmax.textContent = bytes(memMax);
    draw(main.querySelector('.chart-gmem'), [{data: series.mem, color}], memMax, true);
  }
  const body = detailBody(tile);
  if (S.perfBody !== body) {
    S.perfBody = body;
    setMarkup(main.querySelector('.pbody'), body);
  }
};

// ---- actions on the selection

// "copied" only when a copy really happened; the fallback's failure stays silent.
function copyText(text) {
  const value = String(text);
  const fallback = () => {
    const area = el('textarea', {class: 'clip', readonly: true});
    area.value = value;
    document.body.append(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch (e) {
      ok = false;
    }
    area.remove();
    if (ok) toast(t('copied'));
    return ok;
  };
  const board = navigator.clipboard;
  if (board && typeof board.writeText === 'function')
    return board.writeText(value).then(() => (toast(t('copied')), true), fallback);
  return Promise.resolve(fallback());
}

function titled(title, body) { return [el('h2', {class: 'dtitle'}, title), el('p', {text: body})]; }

// The text of `key` with its "{n}" filled by a name from the system, isolated in its own direction.
function withName(key, name) {
  const [before, ...after] = t(key).split('{n}');
  return [before, el('bdi', {text: name}), after.join(String(name))];
}

function confirmEnd(tree) {
  const pids = selPids();
  if (!pids.length) return;
  const body = tree   ? t('confirmTreeBody') :
      pids.length > 1 ? t('confirmGroupBody', {c: nf(pids.length)}) :
                        t('confirmEndBody');
  // Ending many processes at once is never one Enter away: Cancel takes the focus.
  const many = tree || pids.length > 1;
  dialog(titled(withName('confirmEnd', selName()), body), [
    {text: t('cancel'), focus: many},
    {text: t(tree ? 'endTree' : 'endTask'), primary: true, action: () => endPids(pids, tree)}
  ]);
}

function endPids(pids, tree) {
  return Promise
      .all(pids.map((pid) => call('sysmon_kill', {pid, tree}).then((r) => num(r && r.ended), () => 0)))
      .then((counts) => {
        const n = counts.reduce((a, b) => a + b, 0);
        toast(n ? t('ended', {n: nf(n)}) : t('endFailed'));
        S.sel = null;
        renderCmdbar();
        return tick();
      });
}

function setPriority(level) {
  const pids = selPids();
  if (!pids.length) return Promise.resolve();
  return Promise.all(pids.map((pid) => call('sysmon_priority', {pid, level}).then(() => 1, () => 0)))
      .then((ok) => toast(t(ok.some(Boolean) ? 'prioDone' : 'prioFail')));
}

function efficiency() {
  if (!selPids().length) return;
  if (!S.opt.askEff) return setPriority('efficiency');
  dialog(
      titled(withName('effAsk', selName()), t('effBody')),
      [{text: t('cancel')}, {text: t('efficiency'), primary: true, action: () => setPriority('efficiency')}]);
}

function showProps() {
  const pids = selPids();
  if (pids.length !== 1) return;
  const p = S.procs.find((x) => x.pid === pids[0]);
  if (!p) return;
  const parent = p.ppid == null ? null : S.procs.find((x) => x.pid === p.ppid);
  const none = t('none');
  const rows = [
    ['pid', String(p.pid)],
    ['ppid', p.ppid == null ? none : String(p.ppid), parent ? parent.name : null],
    ['status', null],
    ['user', p.user || none, true],
    ['cpu', pct(num(p.cpu), 1)],
    ['memory', mb(p.mem)],
    ['vmem', mb(p.vmem)],
    ['started', when(p.start)],
    ['runtime', dur(p.run)],
    ['path', p.exe || none],
    ['cmd', p.cmd || none],
  ];
  const table = el('table', {class: 'kv props'});
  // A third entry: the name of the parent, or true for a value that is a system text.
  const value = (v, extra) =>
      (v == null          ? stateCell(p.status) :
           extra === true ? bdi(v) :
                            esc(v) + (extra ? ' (' + bdi(extra) + ')' : ''));
  table.innerHTML =
      rows.map(
              ([k, v, extra]) => '<tr><td class="muted">' + esc(t(k)) + '</td><td' +
                  (k === 'path' || k === 'cmd' ? ' class="mono"' : '') + '>' + value(v, extra) + '</td></tr>')
          .join('');
  dialog(
      [el('h2', {class: 'dtitle'}, el('bdi', {text: String(p.name)})), table],
      [{text: t('copyCmd'), action: () => copyText(p.cmd || p.name)}, {text: t('close'), primary: true}],
      true);
}

function runTask() {
  const input = el('input', {
    type: 'text',
    class: 'run-in',
    dir: 'ltr',
    autocomplete: 'off',
    spellcheck: 'false',
    autocapitalize: 'off'
  });
  dialog(
      [el('h2', {class: 'dtitle', text: t('runTask')}), el('p', {text: t('runHint')}), input],
      [{text: t('cancel')}, {text: t('run'), primary: true, action: () => runCommand(input.value)}]);
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const primary = $('dlg').querySelector('.foot .primary');
    if (primary) primary.click();
  });
  setTimeout(() => input.focus(), 30);
}

function runCommand(cmd) {
  return call('sysmon_run', {cmd: cmd || ''}).then(() => {
    if (S.opt.minimizeOnUse) call('velto_window_ctl', {op: 'minimize'}).catch(() => {});
  }, (e) => toast(errorText(e)));
}

Object.assign(ACTIONS, {
  run: runTask,
  eff: efficiency,
  end: () => confirmEnd(false),
  tree: () => confirmEnd(true),
  props: showProps,
});

function rowMenuItems() {
  const pids = selPids();
  if (!pids.length) return [];
  const one = pids.length === 1;
  const p = one ? S.procs.find((x) => x.pid === pids[0]) : null;
  const items = [
    {text: t('endTask'), icon: 'end', danger: true, action: () => confirmEnd(false)},
    one ? {text: t('endTree'), icon: 'tree', danger: true, action: () => confirmEnd(true)} : null,
    {sep: true},
    {text: t('copyName'), icon: 'copy', action: () => copyText(selName())},
    one ? {text: t('copyPid'), icon: 'copy', action: () => copyText(String(pids[0]))} : null,
    p && p.cmd ? {text: t('copyCmd'), icon: 'copy', action: () => copyText(p.cmd)} : null,
    {sep: true},
    {text: t('efficiency'), icon: 'leaf', action: efficiency},
  ];
  for (const level of ['low', 'normal', 'high'])
    items.push(
        {text: t('prio') + ': ' + t('prio_' + level), icon: 'performance', action: () => setPriority(level)});
  if (one) items.push({sep: true}, {text: t('props'), icon: 'info', action: showProps});
  return items.filter(Boolean);
}

function bindViews() {
  document.querySelector('main.page').addEventListener('click', (e) => {
    const expander = e.target.closest('tbody tr[data-key] .exp');
    if (expander) {
      if (clickTaken) return;
      const key = expander.closest('tr').dataset.key;
      toggleGroup(key, !S.open[key]);
      renderCmdbar();
      return;
    }
    const tile = e.target.closest('#perfList .ptile');
    if (tile) {
      S.perfSel = tile.dataset.tile;
      store.set('perfSel', S.perfSel);
      render();
      return;
    }
    if (e.target.closest('#perfMain [data-act=percore]')) {
      S.perCore = !S.perCore;
      store.set('perCore', S.perCore);
      render();
    }
  });
}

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
