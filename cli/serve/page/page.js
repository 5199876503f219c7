// The station's page: the units' tiles, the shift and the last runs, kept
// live by the station's event stream. Every text that came from a unit or
// a USB device is set as text (textContent), never as markup.
'use strict';

const kRuns = 50;
const kReconnectMs = 1000;
const kSilenceMs = 25000;  // the station says something every 10 s at least

let token = sessionStorage.getItem('kq-token') || '';
let tiles = [];  // as /api/v1/units gave them, with the time they were read
let readAt = performance.now();
let unitsWanted = null;

function $(id) { return document.getElementById(id); }

function headers() { return token ? { Authorization: 'Bearer ' + token } : {}; }

// A token in the address (#token=...) is taken once and dropped from it.
function takeTokenFromAddress() {
  const match = /^#token=(.+)$/.exec(location.hash);
  if (!match) return;
  token = decodeURIComponent(match[1]);
  sessionStorage.setItem('kq-token', token);
  history.replaceState(null, '', location.pathname);
}

function askForToken() {
  $('token').hidden = false;
  setLink(false, 'token needed');
}

async function read(path) {
  const response = await fetch(path, { headers: headers(), cache: 'no-store' });
  if (response.status === 401) {
    askForToken();
    throw new Error('token');
  }
  if (!response.ok) throw new Error(path + ': ' + response.status);
  return response.json();
}

function setLink(up, text) {
  const link = $('link');
  link.textContent = text;
  link.className = 'link ' + (up ? 'up' : 'down');
}

function clock(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(whole / 60);
  const rest = String(whole % 60).padStart(2, '0');
  return minutes + ':' + rest;
}

function words(word) { return String(word).replace(/_/g, ' '); }

function fill(element, selector, text) { element.querySelector(selector).textContent = text == null ? '' : text; }

// The seconds a tile shows now: a running unit's time goes on between reads.
function elapsed(tile) {
  if (tile.end || tile.state === 'skipped') return tile.seconds;
  return tile.seconds + (performance.now() - readAt) / 1000;
}

function drawTile(tile) {
  const element = $('tile-template').content.firstElementChild.cloneNode(true);
  element.dataset.id = tile.id;
  const result = tile.end ? tile.end.result : '';
  element.className = 'tile ' + tile.state + (result ? ' ' + result : '');
  fill(element, '.unit', tile.unit || tile.serial || tile.path);
  fill(element, '.variant', tile.variant_name);
  fill(element, '.where', [tile.path, tile.bus_path ? 'USB ' + tile.bus_path : null].filter(Boolean).join('  ·  '));
  if (tile.state === 'skipped') {
    fill(element, '.state', 'skipped');
    fill(element, '.reason', tile.skip_reason);
  } else if (tile.end) {
    fill(element, '.state', words(result));
    fill(element, '.reason', tile.end.reason);
    fill(element, '.todo', tile.end.what_to_do);
  } else {
    fill(element, '.state', tile.unplugged ? 'unplugged' : tile.phase ? tile.phase : 'starting');
    element.querySelector('.fill').style.width = tile.percent + '%';
    fill(element, '.percent', tile.percent + ' %');
  }
  fill(element, '.elapsed', clock(elapsed(tile)));
  fill(element, '.attempt', tile.attempt > 1 ? 'attempt ' + tile.attempt : '');
  return element;
}

function drawTiles() {
  const box = $('tiles');
  box.replaceChildren(...tiles.map(drawTile));
  $('empty').hidden = tiles.length > 0;
}

function percentText(value) { return value == null ? '–' : (value * 100).toFixed(1) + ' %'; }

function drawShift(shift) {
  $('verified').textContent = shift.verified;
  $('failed').textContent = shift.failed;
  $('yield').textContent = percentText(shift.yield);
  $('rate').textContent = shift.units_per_hour.toFixed(1);
  $('median').textContent = shift.median_seconds == null ? '–' : shift.median_seconds.toFixed(1) + ' s';
}

function drawRuns(runs) {
  const body = $('runs').querySelector('tbody');
  const rows = runs.slice(-kRuns).reverse().map((run) => {
    const row = document.createElement('tr');
    const cells = [run.time.replace('T', ' ').replace('Z', ''), run.serial || run.path, run.variant,
                   words(run.result), run.seconds.toFixed(1) + ' s', run.result === 'verified' ? '' : run.phase];
    cells.forEach((text, i) => {
      const cell = document.createElement('td');
      cell.textContent = text == null ? '' : text;
      if (i === 3) cell.className = run.result;
      row.appendChild(cell);
    });
    return row;
  });
  body.replaceChildren(...rows);
}

async function readUnits() {
  const state = await read('/api/v1/units');
  tiles = state.units;
  readAt = performance.now();
  $('host').textContent = state.station.host || '';
  drawShift(state.shift);
  drawTiles();
}

async function readRuns() { drawRuns(await read('/api/v1/runs?limit=' + kRuns)); }

// Several events in a row are one read of the units.
function unitsSoon() {
  if (unitsWanted) return;
  unitsWanted = setTimeout(() => {
    unitsWanted = null;
    readUnits().catch(() => {});
  }, 30);
}

// A progress event moves its unit's bar at once; every other event has the
// units read again.
function onEvent(event) {
  if (event.event === 'progress') {
    const tile = tiles.find((t) => t.unit === event.unit && !t.end && t.state !== 'skipped');
    if (tile) {
      tile.phase = event.phase;
      tile.percent = event.percent;
      const element = $('tiles').querySelector('[data-id="' + tile.id + '"]');
      if (element) element.replaceWith(drawTile(tile));
      return;
    }
  }
  unitsSoon();
  if (event.event === 'unit_finished') readRuns().catch(() => {});
}

function onBlock(block) {
  const data = block.split('\n').filter((line) => line.startsWith('data:')).map((line) => line.slice(5).trimStart());
  if (data.length === 0) return;
  try {
    onEvent(JSON.parse(data.join('\n')));
  } catch (error) {
    // not one of the station's events: nothing to show
  }
}

// One connection to the event stream, until it ends. The units and runs are
// read anew once it is open, so nothing said while it was down is missed.
async function follow() {
  const abort = new AbortController();
  let watchdog = setTimeout(() => abort.abort(), kSilenceMs);
  try {
    const response = await fetch('/api/v1/events', { headers: headers(), cache: 'no-store', signal: abort.signal });
    if (response.status === 401) {
      askForToken();
      return false;
    }
    if (!response.ok || !response.body) return true;
    $('token').hidden = true;
    setLink(true, 'live');
    await Promise.all([readUnits(), readRuns()]);
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let text = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return true;
      clearTimeout(watchdog);
      watchdog = setTimeout(() => abort.abort(), kSilenceMs);
      text += decoder.decode(value, { stream: true }).replace(/\r\n?/g, '\n');
      for (let end = text.indexOf('\n\n'); end >= 0; end = text.indexOf('\n\n')) {
        onBlock(text.slice(0, end));
        text = text.slice(end + 2);
      }
    }
  } catch (error) {
    return true;
  } finally {
    clearTimeout(watchdog);
  }
}

async function run() {
  for (;;) {
    if (await follow()) setLink(false, 'reconnecting');
    else return;  // waits for a token
    await new Promise((resolve) => setTimeout(resolve, kReconnectMs));
  }
}

function start() {
  takeTokenFromAddress();
  $('token-use').addEventListener('click', () => {
    token = $('token-text').value.trim();
    sessionStorage.setItem('kq-token', token);
    $('token').hidden = true;
    run();
  });
  // The time of running units goes on between events.
  setInterval(() => {
    for (const element of $('tiles').querySelectorAll('.tile.running')) {
      const tile = tiles.find((t) => String(t.id) === element.dataset.id);
      if (tile) element.querySelector('.elapsed').textContent = clock(elapsed(tile));
    }
  }, 1000);
  run();
}

start();
