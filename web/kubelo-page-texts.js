// The page's own words, in the language the game plays in: the `lang` query option, else the
// language the game last played in on this browser (read from its settings file, and kept in
// localStorage for the next visit's loading bar), else Japanese, the game's own default. The
// Japanese words are the page's as they always were; the English ones carry no Japanese.
'use strict';

window.kubeloPageTexts = (function () {
  const words = {
    ja: {
      title: 'クベロ',
      loading: 'クベロ 読み込み中…',
      replays: 'リプレイ',
      replaysTitle: 'リプレイをダウンロード / download replays',
      noReplays: 'まだありません (none yet)',
      copyLink: 'リンクをコピー',
      copyLinkTitle: 'このルームのリンクをコピー (copy the room\'s link)',
      copied: 'コピーしました',
      ended: 'クベロを終了しました。ページを読み込み直すともう一度遊べます。\n(The game has ended; reload the page to play again.)',
      couldNotRun: 'クベロを動かせませんでした。\n(The game could not run.)\n\n',
      browserLacks: (what) => 'このブラウザではクベロを遊べません (' + what + ' が使えません)。\n' +
                              'Chrome、Firefox、Safari、Edge の新しい版でお試しください。\n\n' +
                              'This browser cannot run クベロ: it lacks ' + what + '.\n' +
                              'Please try a recent Chrome, Firefox, Safari or Edge.',
      needsServer: 'ページはウェブサーバーから開いてください (scripts/web.sh --serve)。\nOpen the page from a web server (scripts/web.sh --serve).',
      downloadFailed: 'ダウンロードできませんでした (download failed): ',
      internalError: '内部エラー (internal error): ',
      cannotLoadProgram: 'kubelo.js を読み込めませんでした (cannot load kubelo.js)',
    },
    en: {
      title: 'Kubelo',
      loading: 'Loading Kubelo…',
      replays: 'Replays',
      replaysTitle: 'Download replays',
      noReplays: 'None yet',
      copyLink: 'Copy link',
      copyLinkTitle: 'Copy the room\'s link',
      copied: 'Copied',
      ended: 'The game has ended. Reload the page to play again.',
      couldNotRun: 'The game could not run.\n\n',
      browserLacks: (what) => 'This browser cannot run Kubelo: it lacks ' + what + '.\n' +
                              'Please try a recent Chrome, Firefox, Safari or Edge.',
      needsServer: 'Open the page from a web server (scripts/web.sh --serve).',
      downloadFailed: 'Download failed: ',
      internalError: 'Internal error: ',
      cannotLoadProgram: 'Cannot load kubelo.js',
    },
  };
  const KEPT = 'kubelo-language';

  function kept() {
    try {
      return localStorage.getItem(KEPT);
    } catch (error) {
      return null;
    }
  }

  const asked = new URLSearchParams(location.search).get('lang');
  let language = asked === 'en' || asked === 'ja' ? asked : kept() === 'en' ? 'en' : 'ja';

  function setText(id, text) {
    const element = document.getElementById(id);
    if (element) element.textContent = text;
  }

  // Writes the page's fixed words in the current language.
  function apply() {
    const w = words[language];
    document.documentElement.lang = language;
    document.title = w.title;
    const canvas = document.getElementById('canvas');
    if (canvas) canvas.setAttribute('aria-label', w.title);
    setText('loading-words', w.loading);
    setText('replays-button', w.replays);
    setText('replays-head', w.replays);
    setText('link-copy', w.copyLink);
    const copy = document.getElementById('link-copy');
    if (copy) copy.title = w.copyLinkTitle;
    const button = document.getElementById('replays-button');
    if (button) button.title = w.replaysTitle;
  }

  // The game's settings file (its bytes) names the language it plays in; a run started with
  // the `lang` query option keeps that one.
  function learnFromSettings(bytes) {
    const text = new TextDecoder().decode(bytes);
    const found = /^\s*language\s*=\s*"(ja|en)"/m.exec(text);
    if (!found) return;
    try {
      localStorage.setItem(KEPT, found[1]);
    } catch (error) {
      // Without localStorage the next visit's loading bar starts in Japanese.
    }
    if (asked !== 'en' && asked !== 'ja' && found[1] !== language) {
      language = found[1];
      apply();
    }
  }

  apply();
  return {
    text: (name) => words[language][name],
    learnFromSettings,
  };
})();
