// What both pages share: the WebAssembly module's start, the card menu, the sound output or
// its silent fallback, the M:SS clock, and messages for every failure, on the page.
import { KorvaiAudio } from './korvai-audio.js';

export const params = new URLSearchParams(location.search);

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
  return new Promise((resolve, reject) => {
    globalThis.Module = {
      ...hooks,
      onRuntimeInitialized: () => resolve(globalThis.Module),
      onAbort: (what) => reject(new Error(`the program stopped (${what})`)),
    };
    const script = document.createElement('script');
    script.src = 'korvai.js';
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
  if (params.has('sound')) select.value = params.get('sound');
}

// The card asked for (?sound=CARD, else the menu's); an unknown name throws, in the words
// of the command line's --sound.
export function chosenCard(select, core) {
  const card = params.get('sound') || select.value;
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
