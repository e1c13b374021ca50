// The music made visible: the player's view, as the machine's worker last sent its bytes,
// drawn on one canvas at the display's rate. Two pictures: meters (each channel's scope,
// level, number, instrument and note) and the pattern (rows scrolling under a fixed
// current-row line, channel headers with their levels). Little is made per frame in steady
// play: the cell texts are made once per distinct cell, and the pattern is redrawn only
// when its row changes.

// The internal bytes of an empty cell as the player's song model holds them.
const kNoNote = 255;
const kNoVolume = 255;
const kNoCommand = 255;
const kFormatMod = 1;

// The core that writes cells as trackers do (web_cell_text, the terminal's own code), once a
// view has been made with it.
let cellCore = null;

// "C-4 01 64 A06": note, instrument, volume (decimal, as trackers show them) and the command
// in the song's own letters.
export function cellText(note, instrument, volume, command, param, format) {
  return cellCore.UTF8ToString(
    cellCore._web_cell_text(note, instrument, volume, command, param, format));
}

// The fields of the view, in the order web_player_view_layout gives them.
const kLayoutFields = [
  'playing', 'order', 'row', 'tick', 'pattern', 'speed', 'tempo', 'channels', 'firstRow', 'rows',
  'cells', 'cellBytes', 'maxChannels', 'channel', 'channelBytes', 'muted', 'instrument', 'name',
  'nameBytes', 'peak', 'scope', 'scopeFrames', 'viewBytes',
];

const kFont = '12px monospace';
const kRowHeight = 15;
const kHeaderHeight = 30;
const kMeterTileHeight = 74;
// Colours: the page's green, dimmed for muted channels and empty cells.
const kText = '#cdc';
const kDim = '#565';
const kMutedText = '#444';
const kScope = '#6c6';
const kMutedScope = '#353';
const kCurrentRow = '#243';

export class PlayerView {
  constructor(core, canvas) {
    this.core = core;
    cellCore = core;
    // Each note's name, made once: a note alone in a cell of no command.
    this.noteTexts = Array.from({ length: 256 },
      (_, note) => cellText(note, 0, kNoVolume, kNoCommand, 0, kFormatMod).slice(0, 3));
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    const layoutAt = core._web_player_view_layout() >> 2;
    this.layout = {};
    kLayoutFields.forEach((field, k) => { this.layout[field] = core.HEAP32[layoutAt + k]; });
    this.buffer = null; // the view being read
    this.latest = null; // the view last received
    this.base = 0;
    this.format = 1;
    this.mode = 'meters';
    this.firstChannel = 0; // the pattern's first channel shown when not all fit
    this.levels = new Float32Array(this.layout.maxChannels);
    this.names = []; // per instrument number, its name as text, decoded when first shown
    this.cellCache = new Map();
    this.patternKey = -1;
    this.drawnMutes = new Uint8Array(this.layout.maxChannels);
    this.shownChannels = 0;
    this.channelWidth = 0;
    this.rowNumbers = [];
    for (let row = 0; row < 64; ++row) this.rowNumbers.push(String(row).padStart(2, '0'));
    // Where the pattern was last drawn: what the tests compare with the status line.
    this.drawn = { order: -1, row: -1, pattern: -1 };
    this.resize();
  }

  // A view's bytes from the machine's worker, laid out as web_player_view_layout says; null
  // when nothing plays.
  receive(buffer) {
    this.latest = buffer;
  }

  startSong(format) {
    this.format = format;
    this.cellCache.clear();
    this.names.length = 0;
    this.levels.fill(0);
    this.firstChannel = 0;
    this.patternKey = -1;
  }

  resize() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.ratio = ratio;
    this.context.setTransform(ratio, 0, 0, ratio, 0, 0);
    this.context.font = kFont;
    this.context.textBaseline = 'middle';
    this.charWidth = this.context.measureText('0').width;
    this.patternKey = -1;
  }

  // Takes the view last received to read from; false when nothing plays.
  take() {
    const buffer = this.latest;
    if (!buffer) return false;
    if (buffer !== this.buffer) {
      this.buffer = buffer;
      this.u8 = new Uint8Array(buffer);
      this.i16 = new Int16Array(buffer);
      this.u16 = new Uint16Array(buffer);
      this.i32 = new Int32Array(buffer);
    }
    return true;
  }

  u8At(field) { return this.u8[this.base + this.layout[field]]; }
  i32At(field) { return this.i32[(this.base + this.layout[field]) >> 2]; }
  get order() { return this.u8At('order'); }
  get row() { return this.u8At('row'); }
  get pattern() { return this.u8At('pattern'); }
  get channels() { return this.i32At('channels'); }

  channelAt(channel) {
    return this.base + this.layout.channel + channel * this.layout.channelBytes;
  }

  muted(channel) { return this.u8[this.channelAt(channel) + this.layout.muted] !== 0; }
  peak(channel) { return this.u16[(this.channelAt(channel) + this.layout.peak) >> 1]; }

  // The channel's instrument's name, decoded once per song and instrument; code page 437's
  // letters beyond ASCII are shown as dots.
  instrumentName(channel) {
    const at = this.channelAt(channel);
    const instrument = this.u8[at + this.layout.instrument];
    let name = this.names[instrument];
    if (name === undefined) {
      name = '';
      for (let k = 0; k < this.layout.nameBytes; ++k) {
        const byte = this.u8[at + this.layout.name + k];
        if (byte === 0) break;
        name += byte >= 32 && byte < 127 ? String.fromCharCode(byte) : '.';
      }
      name = name.trim();
      this.names[instrument] = name;
    }
    return name;
  }

  // The text of cell (row index in the view, channel), made once per distinct cell.
  cell(index, channel) {
    const at = this.base + this.layout.cells +
        (index * this.layout.maxChannels + channel) * this.layout.cellBytes;
    const u8 = this.u8;
    const outer = (u8[at] << 16) | (u8[at + 1] << 8) | u8[at + 2];
    const inner = (u8[at + 3] << 8) | u8[at + 4];
    let texts = this.cellCache.get(outer);
    if (!texts) {
      texts = new Map();
      this.cellCache.set(outer, texts);
    }
    let text = texts.get(inner);
    if (text === undefined) {
      text = cellText(u8[at], u8[at + 1], u8[at + 2], u8[at + 3], u8[at + 4], this.format);
      texts.set(inner, text);
    }
    return text;
  }

  cellEmpty(index, channel) {
    const at = this.base + this.layout.cells +
        (index * this.layout.maxChannels + channel) * this.layout.cellBytes;
    return this.u8[at] === kNoNote && this.u8[at + 1] === 0 && this.u8[at + 2] === kNoVolume &&
        this.u8[at + 3] === kNoCommand;
  }

  // The level shown: the peak in decibels over 48 dB, falling back slowly.
  level(channel) {
    const peak = this.peak(channel);
    const now = peak > 0 ? Math.max(0, 1 + (20 * Math.log10(peak / 32768)) / 48) : 0;
    const shown = Math.max(now, this.levels[channel] - 0.03);
    this.levels[channel] = shown;
    return shown;
  }

  draw() {
    if (this.mode === 'meters') this.drawMeters();
    else if (this.mode === 'pattern') this.drawPattern();
  }

  // Tiles in rows: two columns on a narrow screen, up to four on a wide one.
  meterColumns() {
    return Math.max(1, Math.min(4, Math.floor(this.canvas.clientWidth / 180)));
  }

  meterRect(channel) {
    const columns = this.meterColumns();
    const width = this.canvas.clientWidth / columns;
    return { x: (channel % columns) * width, y: Math.floor(channel / columns) * kMeterTileHeight,
             width, height: kMeterTileHeight };
  }

  // The canvas's height for the view: all meter tiles, or a pattern of some rows.
  wantedHeight(channels) {
    if (this.mode === 'meters') {
      return Math.ceil(Math.max(channels, 1) / this.meterColumns()) * kMeterTileHeight;
    }
    return kHeaderHeight + 25 * kRowHeight;
  }

  drawMeters() {
    const ctx = this.context;
    const columns = this.meterColumns();
    const width = this.canvas.clientWidth / columns;
    const channels = this.channels;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, this.canvas.clientWidth, this.canvas.clientHeight);
    const frames = this.layout.scopeFrames;
    for (let channel = 0; channel < channels; ++channel) {
      const x = (channel % columns) * width;
      const y = Math.floor(channel / columns) * kMeterTileHeight;
      const muted = this.muted(channel);
      const level = this.level(channel);
      ctx.fillStyle = '#111';
      ctx.fillRect(x + 2, y + 2, width - 4, kMeterTileHeight - 4);
      ctx.fillStyle = muted ? kMutedText : kText;
      ctx.fillText(this.rowNumbers[channel + 1] || '', x + 6, y + 11);
      ctx.fillText(this.instrumentName(channel), x + 6 + 3 * this.charWidth, y + 11,
                   width - 12 - 7 * this.charWidth);
      ctx.fillText(this.currentNote(channel), x + width - 6 - 3 * this.charWidth, y + 11);
      // The scope: the voice's last frames across the tile, scaled to the louder of its
      // peak and a floor, so a quiet voice still looks quiet.
      const top = y + 20;
      const height = kMeterTileHeight - 34;
      const middle = top + height / 2;
      const scale = height / 2 / Math.max(this.peak(channel), 4096);
      const samples = (this.channelAt(channel) + this.layout.scope) >> 1;
      const points = Math.max(2, Math.floor(width - 12));
      ctx.strokeStyle = muted ? kMutedScope : kScope;
      ctx.beginPath();
      for (let p = 0; p < points; ++p) {
        const sample = this.i16[samples + Math.floor((p * frames) / points)];
        const py = middle - sample * scale;
        if (p === 0) ctx.moveTo(x + 6, py);
        else ctx.lineTo(x + 6 + p, py);
      }
      ctx.stroke();
      // The level.
      ctx.fillStyle = '#222';
      ctx.fillRect(x + 6, y + kMeterTileHeight - 12, width - 12, 6);
      ctx.fillStyle = muted ? kMutedScope : level > 0.9 ? '#da6' : kScope;
      ctx.fillRect(x + 6, y + kMeterTileHeight - 12, (width - 12) * level, 6);
    }
  }

  // The note of the current row's cell, or the last note played in this view of rows.
  currentNote(channel) {
    const rowIndex = this.row - this.i32At('firstRow');
    const rows = this.i32At('rows');
    for (let index = Math.min(rowIndex, rows - 1); index >= 0; --index) {
      const at = this.base + this.layout.cells +
          (index * this.layout.maxChannels + channel) * this.layout.cellBytes;
      const note = this.u8[at];
      if (note !== kNoNote) return this.noteTexts[note];
    }
    return '...';
  }

  // The channel a point of the canvas (CSS pixels) falls on, or -1.
  hitChannel(x, y) {
    const channels = this.channels;
    if (this.mode === 'meters') {
      const columns = this.meterColumns();
      const channel = Math.floor(y / kMeterTileHeight) * columns +
          Math.floor(x / (this.canvas.clientWidth / columns));
      return channel < channels ? channel : -1;
    }
    if (this.mode === 'pattern') {
      const left = 3 * this.charWidth;
      const column = Math.floor((x - left) / this.channelWidth);
      if (x < left || column >= this.shownChannels) return -1;
      return this.firstChannel + column;
    }
    return -1;
  }

  drawPattern() {
    const ctx = this.context;
    const channels = this.channels;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    const charWidth = this.charWidth;
    const left = 3 * charWidth;
    this.channelWidth = 14 * charWidth;
    this.shownChannels = Math.max(1, Math.min(channels, Math.floor((width - left) / this.channelWidth)));
    this.firstChannel = Math.max(0, Math.min(this.firstChannel, channels - this.shownChannels));
    // The headers' levels every frame; the rows only when the row, the mutes or the
    // channels shown change.
    const row = this.row;
    const order = this.order;
    const key = (order * 64 + row) * 32 + this.firstChannel;
    let redraw = key !== this.patternKey;
    for (let c = 0; c < channels; ++c) {
      const muted = this.muted(c) ? 1 : 0;
      if (muted !== this.drawnMutes[c]) redraw = true;
      this.drawnMutes[c] = muted;
    }
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, width, redraw ? height : kHeaderHeight);
    for (let k = 0; k < this.shownChannels; ++k) {
      const channel = this.firstChannel + k;
      const x = left + k * this.channelWidth;
      const muted = this.muted(channel);
      ctx.fillStyle = muted ? kMutedText : kText;
      ctx.fillText(this.rowNumbers[channel + 1] || '', x, 8);
      ctx.fillText(this.instrumentName(channel), x + 3 * charWidth, 8, this.channelWidth - 4 * charWidth);
      ctx.fillStyle = '#222';
      ctx.fillRect(x, 18, this.channelWidth - charWidth, 5);
      ctx.fillStyle = muted ? kMutedScope : kScope;
      ctx.fillRect(x, 18, (this.channelWidth - charWidth) * this.level(channel), 5);
    }
    if (!redraw) return;
    this.patternKey = key;
    const firstRow = this.i32At('firstRow');
    const rows = this.i32At('rows');
    const shownRows = Math.floor((height - kHeaderHeight) / kRowHeight);
    const middle = Math.floor(shownRows / 2);
    const current = kHeaderHeight + middle * kRowHeight;
    ctx.fillStyle = kCurrentRow;
    ctx.fillRect(0, current, width, kRowHeight);
    for (let line = 0; line < shownRows; ++line) {
      const patternRow = row - middle + line;
      const index = patternRow - firstRow;
      if (index < 0 || index >= rows) continue;
      const y = kHeaderHeight + line * kRowHeight + kRowHeight / 2;
      ctx.fillStyle = line === middle ? '#fff' : kDim;
      ctx.fillText(this.rowNumbers[patternRow], 0, y);
      for (let k = 0; k < this.shownChannels; ++k) {
        const channel = this.firstChannel + k;
        const muted = this.muted(channel);
        ctx.fillStyle = muted ? kMutedText
            : this.cellEmpty(index, channel) ? kDim : line === middle ? '#fff' : kText;
        ctx.fillText(this.cell(index, channel), left + k * this.channelWidth, y);
      }
    }
    this.drawn.order = order;
    this.drawn.row = row;
    this.drawn.pattern = this.pattern;
  }
}
