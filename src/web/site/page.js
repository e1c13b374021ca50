// What both pages share: the WebAssembly module's start (with SIMD where the browser has it),
// the card menu, the sound output or its silent fallback, the M:SS clock, messages for every
// failure on the page, the system's media controls, the service worker that keeps the site
// for offline use, and taps on touch screens.
import { KorvaiAudio } from './korvai-audio.js';

export const params = new URLSearchParams(location.search);
// A link to a moment: index.html#t=SECONDS&sound=CARD, play.html?module=URL#order=O&row=R.
export const linkParams = new URLSearchParams(location.hash.slice(1));

// The smallest module with a SIMD instruction (i8x16.popcnt of a splat): it validates only
// where the browser runs WebAssembly SIMD.
const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2,
  1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

// The folder of the WebAssembly build to run: simd/ where SIMD validates, else the site's own
// (the plain build); ?wasm=plain asks for the plain one anyway.
export function coreFolder() {
  if (params.get('wasm') === 'plain') return '';
  return WebAssembly.validate(kSimdProbe) ? 'simd/' : '';
}

export const $ = (id) => document.getElementById(id);

// The cards' names as the command line takes them, with the words the menus show.
const kCardLabels = {
  sb: 'Sound Blaster',
  sbpro: 'Sound Blaster Pro',
  sb16: 'Sound Blaster 16',
  gus: 'UltraSound',
  'gus-pit': 'UltraSound, PC timer',
  none: 'none (silent)',
};
const kDefaultCard = 'sb16';

// Whatever fails where no one waits for it (a script error, a promise nobody catches) is
// said on the page through `say`.
export function reportFailures(program, say) {
  window.addEventListener('error', (event) => say(`${program}: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    say(`${program}: ${reason && reason.message ? reason.message : reason}`);
  });
}

// Starts the WebAssembly module (korvai.js, a classic script that takes its settings from
// the global Module) with the page's hooks; resolves when it can be called.
export function startCore(hooks) {
  const folder = coreFolder();
  return new Promise((resolve, reject) => {
    globalThis.Module = {
      ...hooks,
      coreFolder: folder,
      locateFile: (file) => `${folder}${file}`,
      onRuntimeInitialized: () => resolve(globalThis.Module),
      onAbort: (what) => reject(new Error(`the program stopped (${what})`)),
    };
    const script = document.createElement('script');
    script.src = `${folder}korvai.js`;
    script.onerror = () => reject(new Error('korvai.js could not be loaded'));
    document.body.append(script);
  });
}

// Fills the card menu from the cards the program knows, ?sound=CARD chosen when given.
export function fillCardMenu(select, core) {
  select.textContent = '';
  for (const name of core.UTF8ToString(core._web_sound_cards()).split(',')) {
    select.append(new Option(kCardLabels[name] || name, name, false, name === kDefaultCard));
  }
  const asked = askedCard();
  if (asked) select.value = asked;
}

function askedCard() {
  return params.get('sound') || linkParams.get('sound');
}

// The card asked for (?sound=CARD, else the menu's); an unknown name throws, in the words
// of the command line's --sound.
export function chosenCard(select, core) {
  const card = askedCard() || select.value;
  const cards = core.UTF8ToString(core._web_sound_cards()).split(',');
  if (!cards.includes(card)) throw new Error(`--sound: ${card} not in {${cards.join(',')}}`);
  return card;
}

// The sound output, or null when none can be had: then the machine runs silent on the wall
// clock, and `say` tells the user so.
export async function startSound(program, say) {
  try {
    return await KorvaiAudio.start((why) => say(`${program}: ${why}`));
  } catch (error) {
    say(`${program}: no sound output (${error.message}); playing silent on the wall clock`);
    return null;
  }
}

// "M:SS" of a number of seconds.
export function minutesSeconds(seconds) {
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// The system's media controls (the lock screen, a headset's buttons, the media keys): the
// song's title, the icon, and `actions` (play, pause, previoustrack, ...) as their handlers;
// the actions a browser does not know are left out.
export function mediaSession(metadata, actions) {
  if (!('mediaSession' in navigator)) return;
  const session = navigator.mediaSession;
  session.metadata = new MediaMetadata({
    ...metadata,
    artwork: [{ src: new URL('icon-256.png', location.href).href, sizes: '256x256',
                type: 'image/png' }],
  });
  for (const [action, handler] of Object.entries(actions)) {
    try {
      session.setActionHandler(action, handler);
    } catch {
      // not an action this browser has
    }
  }
}

// Where the song or show is: `position` seconds of `duration` (none known: 0), playing or
// paused.
export function mediaPosition(position, duration, playing) {
  if (!('mediaSession' in navigator)) return;
  const session = navigator.mediaSession;
  session.playbackState = playing ? 'playing' : 'paused';
  if (!(duration > 0) || !session.setPositionState) return;
  session.setPositionState({ duration, playbackRate: 1,
                             position: Math.max(0, Math.min(position, duration)) });
}

// After one visit the site works offline: the service worker keeps its files (sw.js).
export function keepForOffline() {
  if (!('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

// A link put where the user can take it: on the clipboard when the browser lets the page
// write there, and shown in `where` in any case.
export async function offerLink(where, url) {
  where.textContent = url;
  where.href = url;
  where.hidden = false;
  try {
    await navigator.clipboard.writeText(url);
    return true;
  } catch {
    return false;
  }
}
