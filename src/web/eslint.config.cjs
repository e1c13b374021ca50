// The JavaScript lint of the pages, their worker and worklet, the web tests and the web
// server (tools/check-style.sh). CommonJS, so its packages are found on NODE_PATH.
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

const kRules = {
  ...js.configs.recommended.rules,
  eqeqeq: ['error', 'always'],
  'no-var': 'error',
  'prefer-const': 'error',
  'no-unused-vars': ['error', { args: 'none' }],
};

module.exports = [
  {
    files: ['src/web/site/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
    rules: kRules,
  },
  {
    files: ['src/web/site/audio-worklet.js'],
    languageOptions: { globals: globals.audioWorklet },
  },
  {
    // The service worker, a classic script; the build writes its version and files in.
    files: ['src/web/site/sw.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  {
    // The classic workers: Emscripten's script takes its settings from the global `var Module`.
    files: ['src/web/site/render-worker.js', 'src/web/site/machine-worker.js'],
    languageOptions: { sourceType: 'script', globals: globals.worker },
    rules: { 'no-var': 'off' },
  },
  {
    // The worker's ZIP writer, a classic script it imports, which defines storedZip for it.
    files: ['src/web/site/zip.js'],
    languageOptions: { sourceType: 'script', globals: globals.worker },
  },
  {
    files: ['src/web/site/render-worker.js'],
    languageOptions: { globals: { storedZip: 'readonly' } },
  },
  {
    files: ['tests/web/**/*.js', 'tools/**/*.js', 'src/web/eslint.config.cjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'commonjs', globals: globals.node },
    rules: kRules,
  },
  {
    // The tests hand functions to the page, which runs them there.
    files: ['tests/web/**/*.js'],
    languageOptions: {
      globals: {
        ...globals.browser, Module: 'readonly', korvaiShow: 'readonly', korvaiPlay: 'readonly',
      },
    },
  },
];
