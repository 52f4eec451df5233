// The callers' terminal page: xterm.js drawn by its WebGL renderer (block and box characters
// without seams between cells), 80 columns in the PC's 16 colours, on the board's WebSocket line.
//
// The line (subprotocol "binary") carries the telnet byte stream both ways, so the page is a
// small telnet client: it agrees to the board's offers (echo, suppress go-ahead, binary), gives
// its terminal type and its window size (NAWS) when asked, refuses every other option, and
// doubles 0xFF in what it sends. The board sends UTF-8 to an xterm terminal, so code page 437
// reaches the page already mapped. The font size is chosen so that 80 columns fill the width;
// the rows that then fit the height are the window size the board gets, again after each resize.
(function () {
  'use strict';

  const COLUMNS = 80;
  const ROWS_MIN = 10;
  const ROWS_MAX = 100;
  const FONT_MIN = 8;
  const FONT_MAX = 40;
  const TERMINAL_TYPE = 'xterm-256color';

  // The PC's colours in ANSI order: black, red, green, brown, blue, magenta, cyan, light grey,
  // then their bright forms (brown's is yellow).
  const PC = ['#000000', '#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#aaaaaa',
              '#555555', '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff'];
  const NAMES = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
  const theme = {foreground: PC[7], background: PC[0], cursor: PC[7], cursorAccent: PC[0],
                 selectionBackground: 'rgba(170, 170, 170, 0.4)'};
  NAMES.forEach((name, i) => {
    theme[name] = PC[i];
    theme['bright' + name[0].toUpperCase() + name.slice(1)] = PC[8 + i];
  });

  const FONT = '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace';
  const term = new Terminal({
    cols: COLUMNS, rows: 25, theme, fontFamily: FONT, fontSize: 16, lineHeight: 1,
    letterSpacing: 0, fontWeight: 'normal', fontWeightBold: 'normal',
    drawBoldTextInBrightColors: true, customGlyphs: true, cursorBlink: true, scrollback: 1000,
  });
  const screen = document.getElementById('screen');
  const state = document.getElementById('state');
  term.open(screen);
  let renderer = 'dom';
  try {
    const webgl = new WebglAddon.WebglAddon();
    webgl.onContextLoss(() => webgl.dispose());
    term.loadAddon(webgl);
    renderer = 'webgl';
  } catch (e) {
    // Without WebGL the default renderer draws; box characters may show seams then.
  }
  // For the tests and the sysop's own checks in the browser's console.
  const page = {term, renderer, columns: COLUMNS, rows: term.rows, open: false, closed: false,
                sizesSent: 0, bytesIn: 0};
  window.corvane = page;

  // --- telnet ------------------------------------------------------------------------------
  const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;
  const weDo = new Set([BINARY, SGA, TTYPE, NAWS]);  // options we take on when asked (DO)
  const theyDo = new Set([BINARY, ECHO, SGA]);       // options we let the board take (WILL)
  const on = {us: new Set(), them: new Set()};
  let ws = null;

  function send(bytes) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(new Uint8Array(bytes));
  }
  function sendWindowSize() {
    if (!on.us.has(NAWS)) return;
    const out = [IAC, SB, NAWS];
    for (const value of [term.cols, term.rows]) {
      for (const byte of [value >> 8, value & 0xff]) {
        out.push(byte);
        if (byte === IAC) out.push(IAC);
      }
    }
    out.push(IAC, SE);
    send(out);
    page.sizesSent++;
  }
  function negotiate(verb, option) {
    if (verb === DO || verb === DONT) {
      const want = verb === DO && weDo.has(option);
      if (want === on.us.has(option)) {
        if (verb === DO && !want) send([IAC, WONT, option]);
        return;
      }
      if (want) on.us.add(option); else on.us.delete(option);
      send([IAC, want ? WILL : WONT, option]);
      if (want && option === NAWS) sendWindowSize();
    } else {
      const want = verb === WILL && theyDo.has(option);
      if (want === on.them.has(option)) {
        if (verb === WILL && !want) send([IAC, DONT, option]);
        return;
      }
      if (want) on.them.add(option); else on.them.delete(option);
      send([IAC, want ? DO : DONT, option]);
    }
  }
  function subnegotiation(bytes) {
    // TERMINAL-TYPE SEND: the answer is IS and the name.
    if (bytes[0] === TTYPE && bytes[1] === 1) {
      send([IAC, SB, TTYPE, 0, ...new TextEncoder().encode(TERMINAL_TYPE), IAC, SE]);
    }
  }
  // The receiving side's state, kept across frames (a command may be split between two).
  const rx = {state: 'data', verb: 0, sb: []};
  function receive(bytes) {
    const data = [];
    for (const byte of bytes) {
      switch (rx.state) {
        case 'data':
          if (byte === IAC) rx.state = 'iac'; else data.push(byte);
          break;
        case 'iac':
          if (byte === IAC) { data.push(IAC); rx.state = 'data'; }
          else if (byte >= WILL && byte <= DONT) { rx.verb = byte; rx.state = 'option'; }
          else if (byte === SB) { rx.sb = []; rx.state = 'sb'; }
          else rx.state = 'data';
          break;
        case 'option':
          negotiate(rx.verb, byte);
          rx.state = 'data';
          break;
        case 'sb':
          if (byte === IAC) rx.state = 'sbiac';
          else if (rx.sb.length < 256) rx.sb.push(byte);
          break;
        case 'sbiac':
          if (byte === SE) { subnegotiation(rx.sb); rx.state = 'data'; }
          else { if (rx.sb.length < 256) rx.sb.push(byte); rx.state = 'sb'; }
          break;
      }
    }
    if (data.length > 0) term.write(new Uint8Array(data));
  }

  // --- the caller's keys ---------------------------------------------------------------------
  const encoder = new TextEncoder();
  function sendKeys(bytes) {
    const out = [];
    for (const byte of bytes) {
      out.push(byte);
      if (byte === IAC) out.push(IAC);
    }
    send(out);
  }
  term.onData((text) => sendKeys(encoder.encode(text)));
  term.onBinary((text) => sendKeys(Array.from(text, (c) => c.charCodeAt(0) & 0xff)));

  // --- the fit to the window -----------------------------------------------------------------
  const probe = document.createElement('canvas').getContext('2d');
  function cellHeight() {
    const dims = term._core && term._core._renderService && term._core._renderService.dimensions;
    if (dims && dims.css && dims.css.cell && dims.css.cell.height > 0) return dims.css.cell.height;
    return term.options.fontSize * 1.2;
  }
  function fit() {
    const width = screen.clientWidth;
    const height = screen.clientHeight;
    if (width <= 0 || height <= 0) return;
    probe.font = '100px ' + FONT;
    const ratio = probe.measureText('W'.repeat(COLUMNS)).width / (100 * COLUMNS);
    const size = Math.max(FONT_MIN, Math.min(FONT_MAX, Math.floor(width / (COLUMNS * ratio) - 0.5)));
    if (term.options.fontSize !== size) term.options.fontSize = size;
    // The cell's height is measured again by the next frame.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const rows = Math.max(ROWS_MIN, Math.min(ROWS_MAX, Math.floor(height / cellHeight())));
      if (rows !== term.rows || term.cols !== COLUMNS) {
        term.resize(COLUMNS, rows);
        page.rows = rows;
        sendWindowSize();
      }
    }));
  }
  let fitTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(fitTimer);
    fitTimer = setTimeout(fit, 60);
  });
  fit();

  // --- the line ------------------------------------------------------------------------------
  function call() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    ws = new WebSocket(scheme + '//' + location.host + '/ws', 'binary');
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => {
      page.open = true;
      state.textContent = 'On line';
      term.focus();
    };
    ws.onmessage = (event) => {
      if (!(event.data instanceof ArrayBuffer)) return;
      page.bytesIn += event.data.byteLength;
      receive(new Uint8Array(event.data));
    };
    ws.onclose = () => {
      page.open = false;
      page.closed = true;
      state.textContent = 'The call has ended. Reload the page to call again.';
    };
  }
  call();
})();
