// JavaScript that the browser build links (emscripten's --js-library). SDL's web audio and
// joysticks call these helpers of emscripten's, which are only linked when something asks.
mergeInto(LibraryManager.library, {
  kubelo_web_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  kubelo_web_helpers: function() {},
});
