// The game's own texts: KUBELO_TEXT(name, Japanese, English). Included by texts.h and texts.cpp
// with KUBELO_TEXT defined as each needs it. "%s" marks a value filled in when shown.

// ---- online play ----
KUBELO_TEXT(OnlineTitle, "ネット対戦", "Online Match")
KUBELO_TEXT(
    OnlineUnavailable,
    "ブラウザではホスト・参加・クイック対戦はできません\n（UDPはデスクトップ版だけ）。ルームコードで対戦・観戦できます",
    "Hosting, joining and quick matches need the desktop version\n(a browser cannot use UDP): play by room code or "
    "watch")
KUBELO_TEXT(OnlineNoConnection, "ネットワークにつながっていません（ネット対戦にはネットワークが必要です）",
            "No network connection: online play needs the internet")
KUBELO_TEXT(OnlineHost, "ホストになる", "Host a match")
KUBELO_TEXT(OnlineJoin, "ホストに参加する", "Join a match")
KUBELO_TEXT(OnlineBack, "もどる", "Back")
KUBELO_TEXT(OnlineJoinPrompt, "ホストのアドレス:ポート", "Host address:port")
KUBELO_TEXT(OnlineJoinKeys, "Enter：参加する    Esc：もどる", "Enter: join    Esc: back")
KUBELO_TEXT(OnlineDecideBack, "%s：もどる", "%s: back")
KUBELO_TEXT(OnlineCancelKey, "%s：やめる", "%s: cancel")
KUBELO_TEXT(OnlineWaiting, "あいてを待っています…", "Waiting for the other player…")
KUBELO_TEXT(OnlinePort, "ポート %s", "Port %s")
KUBELO_TEXT(OnlineAddresses, "このパソコンのアドレス:", "This computer's addresses:")
KUBELO_TEXT(OnlineNoNetwork, "（ネットワークが見つかりません）", "(no network found)")
KUBELO_TEXT(OnlineConnecting, "ホストに接続しています…", "Connecting to the host…")
KUBELO_TEXT(OnlineGreeting, "あいさつしています…", "Connected, getting ready…")
KUBELO_TEXT(OnlineSessionOver, "ネット対戦が終わりました", "The online session has ended")
KUBELO_TEXT(OnlineHostChooses, "ホストが選んでいます", "The host is choosing")
KUBELO_TEXT(OnlineHintHost, "1P：あなた　2P：%s", "1P: you   2P: %s")
KUBELO_TEXT(OnlineHintGuest, "1P：%s　2P：あなた", "1P: %s   2P: you")
KUBELO_TEXT(OnlineInterrupted, "通信がとぎれています…", "Connection interrupted…")
KUBELO_TEXT(OnlineMatchGoesOn, "対戦はそのまま続いています", "The match keeps running")
KUBELO_TEXT(OnlineContinue, "つづける", "Continue")
KUBELO_TEXT(OnlineForfeit, "こうさんする", "Forfeit")
KUBELO_TEXT(OnlineWaitingAnswer, "あいての返事を待っています…", "Waiting for the other player to choose…")
KUBELO_TEXT(OnlineOnceMore, "もう一度！", "Rematch!")
KUBELO_TEXT(OnlineBackToSelect, "選択画面にもどります", "Back to character select")
KUBELO_TEXT(ReasonProtocol, "通信のしくみがちがいます（ホスト %s、ゲスト %s）",
            "Different network protocols (host %s, guest %s)")
KUBELO_TEXT(ReasonVersion, "バージョンがちがいます（ホスト %s、ゲスト %s）", "Different versions (host %s, guest %s)")
KUBELO_TEXT(ReasonRules, "ルールがちがいます（どちらかのゲームが改造されています）",
            "Different rules (one of the two games is modified)")
KUBELO_TEXT(ReasonTaken, "このホストはもう対戦中です", "This host is already in a match")
KUBELO_TEXT(ReasonNoAnswer, "ホストから返事がありません", "No answer from the host")
KUBELO_TEXT(ReasonLeft, "あいてが抜けました", "The other player left")
KUBELO_TEXT(ReasonLost, "接続が切れました。リプレイを保存しました", "The connection was lost. The replay was saved.")
KUBELO_TEXT(ReasonLostNoMatch, "接続が切れました", "The connection was lost.")
KUBELO_TEXT(ReasonDesync, "パス %s で二つのゲームがずれました。リプレイと状態を保存しました",
            "The two games fell out of sync at frame %s. The replay and the game state were saved.")
KUBELO_TEXT(ReasonForfeitOther, "あいてがこうさんしました", "The other player forfeited")
KUBELO_TEXT(ProblemLibrary, "通信を始められません", "Networking could not be started")
KUBELO_TEXT(ProblemPortInUse, "UDPポート %s を使えません（ほかで使用中？）",
            "UDP port %s is not available (is another program using it?)")
KUBELO_TEXT(ProblemIpv6, "IPv6のアドレスは使えません（IPv4だけです）", "IPv6 addresses cannot be used (IPv4 only)")
KUBELO_TEXT(ProblemUnknownHost, "%s のアドレスが見つかりません", "Cannot find the address of %s")
KUBELO_TEXT(ProblemNotLocal, "%s はこのパソコンではありません（このプレイではこのパソコンにだけつなげます）",
            "%s is not this computer (this run may only connect to this computer)")
KUBELO_TEXT(ProblemBadAddress, "アドレス:ポート の形で入力してください", "Type the address as ADDRESS:PORT")
KUBELO_TEXT(ProblemBadPort, "ポートは 1 から 65535 までの数です", "The port is a number from 1 to 65535")

// ---- the window and messages ----
KUBELO_TEXT(WindowTitle, "クベロ", "Kubelo")
KUBELO_TEXT(MessageUnknownState, "不明な操作です。", "The game reached an unknown state.")
KUBELO_TEXT(MessageStartFailed, "初期化処理に失敗しました。", "The game could not start.")
KUBELO_TEXT(
    DataMissing,
    "クベロのデータが見つからないため、始められません。\nさがした場所:%s\n"
    "データはビルドで作られます\n（scripts/play.sh、または cmake --build build で build/dat に）。\n"
    "パッケージ kubelo をインストールしても入ります。",
    "Kubelo cannot start: its data is missing.\nLooked for:%s\n"
    "To get the data, build the game with it\n(scripts/play.sh, or cmake --build build, which writes build/dat),\n"
    "or install the kubelo package.")

// ---- play setup, character select, life and music menus ----
KUBELO_TEXT(MenuCursor, "→", "→")
KUBELO_TEXT(MenuBack, "もどる", "Back")
KUBELO_TEXT(SetupStage, "普通に遊ぶ", "Stage mode")
KUBELO_TEXT(SetupEndless, "だらだら遊ぶ", "Endless mode")
KUBELO_TEXT(DifficultyEasy, "EASY", "EASY")
KUBELO_TEXT(DifficultyNormal, "NORMAL", "NORMAL")
KUBELO_TEXT(DifficultyHard, "HARD", "HARD")
KUBELO_TEXT(DifficultyLunatic, "LUNATIC", "LUNATIC")
KUBELO_TEXT(MusicHeading, "曲選択", "Music")
KUBELO_TEXT(MusicRandom, "ランダム", "Random")
KUBELO_TEXT(MusicTsumiage, "ツミアゲノウタ", "Tsumiage no Uta")
KUBELO_TEXT(MusicMarsh, "MarshLantern", "MarshLantern")
KUBELO_TEXT(MusicPanic, "StackPanic", "StackPanic")
KUBELO_TEXT(MusicKomorebi, "こもれび", "Komorebi")
KUBELO_TEXT(MusicYunagi, "夕凪小景", "Yunagi Shokei")
KUBELO_TEXT(LifeHeading, "life選択", "Life")
KUBELO_TEXT(Life25000, "25000", "25000")
KUBELO_TEXT(Life50000, "50000", "50000")
KUBELO_TEXT(Life75000, "75000", "75000")
KUBELO_TEXT(Life100000, "100000", "100000")
KUBELO_TEXT(SelectCpuOff, "%s：2Pをひとにもどす", "%s: let a person play 2P")
KUBELO_TEXT(SelectCpuOn, "%s：2PをCPUにする", "%s: let the CPU play 2P")
KUBELO_TEXT(CpuStrength0, "CPU：はじめて", "CPU: Beginner")
KUBELO_TEXT(CpuStrength1, "CPU：ふつう", "CPU: Intermediate")
KUBELO_TEXT(CpuStrength2, "CPU：つよい", "CPU: Advanced")
KUBELO_TEXT(CpuStrength4, "CPU：名人", "CPU: Master")
KUBELO_TEXT(SelectJoin, "2Pのキー %s で2Pに入る", "2P: press %s to join")
KUBELO_TEXT(Controls, "%s：%s いどう　%s %s かいてん　%s ポーズ", "%s: %s move   %s %s rotate   %s pause")
KUBELO_TEXT(ControlsMove, "%s：%s いどう", "%s: %s move")
KUBELO_TEXT(ControlsTurn, "%s %s かいてん　%s ポーズ", "%s %s rotate   %s pause")

// ---- options and key configuration ----
KUBELO_TEXT(OptionsMusic, "BGM音量", "Music")
KUBELO_TEXT(OptionsEffects, "SE音量", "Effects")
KUBELO_TEXT(OptionsKeys1P, "1Pキーコンフィグ", "1P joypad buttons")
KUBELO_TEXT(OptionsKeys2P, "2Pキーコンフィグ", "2P joypad buttons")
KUBELO_TEXT(OptionsPad1, "1PのJoypadを", "1P joypad")
KUBELO_TEXT(OptionsPadOff, "つかわない", "Off")
KUBELO_TEXT(OptionsPadOn, "つかう", "On")
KUBELO_TEXT(OptionsName, "ネットでの名前", "Online name")
KUBELO_TEXT(OptionsNameUnset, "（ログイン名）", "(login name)")
KUBELO_TEXT(OptionsNameKeys, "Enter：決定    Esc：もどる    （16文字まで）",
            "Enter: save    Esc: back    (up to 16 characters)")
KUBELO_TEXT(OptionsNameRefused, "< > & \" ' ` \\ と前後の空白は使えません",
            "A name cannot have < > & \" ' ` \\ or spaces at the ends")
KUBELO_TEXT(OptionsVibration, "タッチで振動", "Touch vibration")
KUBELO_TEXT(OptionsLanguage, "言語 / Language", "言語 / Language")
KUBELO_TEXT(OptionsLanguageName, "日本語", "English")
KUBELO_TEXT(OptionsKeyboard, "キーボード設定", "Keyboard keys")
KUBELO_TEXT(KeyUp, "↑ボタン", "Up")
KUBELO_TEXT(KeyRight, "→ボタン", "Right")
KUBELO_TEXT(KeyDown, "↓ボタン", "Down")
KUBELO_TEXT(KeyLeft, "←ボタン", "Left")
KUBELO_TEXT(KeyDecide, "決定ボタン", "Confirm")
KUBELO_TEXT(KeyCancel, "キャンセルボタン", "Cancel")
KUBELO_TEXT(KeyPause, "ポーズボタン", "Pause")
KUBELO_TEXT(KeyHeading1P, "キーコンフィグ1P(Joypad)", "1P joypad buttons")
KUBELO_TEXT(KeyHeading2P, "キーコンフィグ2P(Joypad)", "2P joypad buttons")
KUBELO_TEXT(KeyboardHeading, "キーボード設定", "Keyboard keys")
KUBELO_TEXT(KeyboardPress, "%s にするキーを押してください", "Press the key for %s")
KUBELO_TEXT(KeyboardHint, "1P か 2P をえらぶと キーを順にききます　Esc：もどる",
            "Choose 1P or 2P, then press each key in turn    Esc: back")
KUBELO_TEXT(JoypadButtonNumber, "ボタン%s", "button %s")
KUBELO_TEXT(KeyStore, "決定", "Save")
KUBELO_TEXT(KeyDrop, "キャンセル", "Cancel")

// ---- key hints drawn over the pictures: the title's prompt key and the menu windows' keys ----
KUBELO_TEXT(MenuWindowKeys, "%s えらぶ　　%s けってい", "%s select    %s confirm")

// ---- the stage mode's results and the credits ----
KUBELO_TEXT(Chain, "連鎖", "CHAIN")
KUBELO_TEXT(ResultsBonus, "クリアボーナス", "Clear bonus")
KUBELO_TEXT(ResultsStage, "%sステージクリア", "Stage %s cleared")
KUBELO_TEXT(ResultsTime, "クリアタイム　%s秒", "Clear time  %s s")
KUBELO_TEXT(ResultsChain, "最大連鎖　　%s連鎖", "Longest chain  %s")
KUBELO_TEXT(ResultsDifficulty, "難易度　%s", "Level  %s")
KUBELO_TEXT(ResultsNext, "NEXT→", "NEXT→")
KUBELO_TEXT(CreditsPlanning, "企画・プログラム", "Design and programming")
KUBELO_TEXT(CreditsGraphics, "グラフィック・ジャケット", "Graphics and cover art")
KUBELO_TEXT(CreditsMusic, "音楽", "Music")
KUBELO_TEXT(CreditsTeam, "クベロ開発チーム", "The Kubelo team")
KUBELO_TEXT(CreditsPictureMaker, "自作の画像生成プログラム", "Our own picture generator")
KUBELO_TEXT(CreditsMusicMaker, "自作の音楽生成プログラム", "Our own music generator")

// ---- online play through a match server ----
KUBELO_TEXT(OnlineRoom, "ルームコードで対戦", "Play by room code")
KUBELO_TEXT(OnlineWatch, "観戦する", "Watch a match")
KUBELO_TEXT(OnlineServerPrompt, "サーバーのアドレス:ポート", "Server address:port")
KUBELO_TEXT(OnlineCodePrompt, "ルームコード（空ならサーバーが作ります）",
            "Room code (leave it empty to get a new room)")
KUBELO_TEXT(OnlineWatchCodePrompt, "観戦するルームのコード", "Room code to watch")
KUBELO_TEXT(OnlineRoomKeys, "Tab：次の欄    Enter：決定    Esc：もどる", "Tab: next field    Enter: go    Esc: back")
KUBELO_TEXT(OnlineRoomCode, "ルーム %s", "Room %s")
KUBELO_TEXT(OnlineRoomTell, "このコードを相手に伝えてください", "Give this code to your friend")
KUBELO_TEXT(OnlineRoomLink, "リンク（ブラウザで開けます）: %s", "Link (opens in a browser): %s")
KUBELO_TEXT(OnlineConnectingServer, "サーバーに接続しています…", "Connecting to the server…")
KUBELO_TEXT(OnlineWatching, "観戦中　ルーム %s", "Watching room %s")
KUBELO_TEXT(OnlineWatchWaiting, "対戦が始まるのを待っています…", "Waiting for a match to start…")
KUBELO_TEXT(OnlineCatchingUp, "追いついています…", "Catching up…")
KUBELO_TEXT(OnlineLeaveWatch, "%s：観戦をやめる", "%s: stop watching")
KUBELO_TEXT(ReasonNoRoom, "ルーム %s はありません", "Room %s does not exist")
KUBELO_TEXT(ReasonRoomFull, "ルーム %s にはもう二人います", "Room %s already has two players")
KUBELO_TEXT(ReasonServerFull, "サーバーがいっぱいです", "The server is full")
KUBELO_TEXT(ReasonBadCode, "ルームコードではありません（%s）", "Not a room code (%s)")
KUBELO_TEXT(ReasonNoServer, "サーバーから返事がありません", "No answer from the server")
KUBELO_TEXT(ReasonWatchOver, "観戦していたルームが閉じました。リプレイを保存しました",
            "The room you watched has closed. The replay was saved.")
KUBELO_TEXT(ProblemBadCode, "ルームコードは %s の4文字です",
            "A room code is four letters, as the other player's game shows it")

// ---- quick matches and ratings ----
KUBELO_TEXT(OnlineQuick, "クイック対戦", "Quick match")
KUBELO_TEXT(OnlineQuickKeys, "Enter：さがす    Esc：もどる", "Enter: find an opponent    Esc: back")
KUBELO_TEXT(OnlineQuickWaiting, "対戦相手をさがしています…　%s", "Looking for an opponent…  %s")
KUBELO_TEXT(OnlineRatingRanked, "あなたのレート %s（%s人中 %s位）", "Your rating: %s (#%s of %s)")
KUBELO_TEXT(OnlineRatingNew, "あなたのレート %s（まだ順位はありません）", "Your rating: %s (not ranked yet)")
KUBELO_TEXT(OnlineRatingChanged, "あなたのレート %s（%s）", "Your rating: %s (%s)")
KUBELO_TEXT(OnlineLadderTitle, "ランキング", "Top players")
KUBELO_TEXT(ReasonIdentity, "サーバーがあなたの鍵を確かめられませんでした", "The server could not verify your key")
KUBELO_TEXT(ReasonBadName, "名前に使えない文字があります", "Your name has characters a name cannot have")
KUBELO_TEXT(ReasonQueueFull, "クイック対戦を待つ人がいっぱいです", "Too many players are waiting for a quick match")
KUBELO_TEXT(ProblemNoQuick, "ブラウザではクイック対戦はできません", "Quick matches need the desktop game")
KUBELO_TEXT(ProblemIdentity, "鍵ファイル %s を読むことも作ることもできません", "Cannot read or make the key file %s")
