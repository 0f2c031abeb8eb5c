// The page's own messages (the game ended, a download failed, storage trouble, the game open in
// another tab), drawn as the game draws its windows: the framed cream card, the game's font and its
// brown text, so that a player meets one look whether the engine or the page speaks.
//
//   usagiPanel.show(name, {text, buttons: [{label, onClick}],
//                          place: 'centre' | 'top' | 'bottom' | 'side' (in the bar left of a 3:4 picture),
//                          modal: bool,
//                          note: bool (a small card as wide as its words, for a passing word),
//                          detail: text (a second line in small type, such as a file's name)})
//                                          the panel's element; a panel of that name is replaced
//   usagiPanel.hide(name)                  removes it
//   usagiPanel.shown(name)                 whether it is up
//
// Each panel carries data-panel="name" (tests find it by that) and is announced to screen readers.
// A panel keeps a margin inside the screen and its safe area, and scrolls its text where the screen
// is too short for it. Its box is put on whole device pixels: the frame is drawn in nine slices,
// and at a fractional position or size each slice's edge is blended on its own, which shows as a
// thin line at every join on a dense screen.
(function () {
  'use strict';
  var style = document.createElement('style');
  style.textContent = [
    "@font-face { font-family: 'usagi'; src: url('m_setofont.ttf') format('truetype'); font-display: swap; }",
    '.usagi-veil { position: fixed; inset: 0; background: rgba(0, 0, 0, 0.5); z-index: 10; }',
    ':root { --usagi-margin-left: max(12px, env(safe-area-inset-left)); --usagi-margin-right: max(12px, env(safe-area-inset-right));',
    '  --usagi-margin-top: max(12px, env(safe-area-inset-top)); --usagi-margin-bottom: max(12px, env(safe-area-inset-bottom)); }',
    '.usagi-panel { position: fixed; left: 50%; transform: translateX(-50%); z-index: 11;',
    '  box-sizing: border-box; padding: 18px 22px; text-align: center; overflow-y: auto;',
    '  width: min(86vw, 460px, 100vw - var(--usagi-margin-left) - var(--usagi-margin-right));',
    '  max-height: calc(100vh - var(--usagi-margin-top) - var(--usagi-margin-bottom));',
    "  border: 30px solid transparent; border-image: url('frame.png') 30 fill stretch;",
    "  background: #fdf3d9; background-clip: padding-box; color: rgb(88, 61, 27);",
    "  font: 18px/1.6 'usagi', sans-serif; user-select: none; -webkit-user-select: none;",
    '  -webkit-touch-callout: none; white-space: pre-line; }',
    '.usagi-panel[data-place=centre] { top: 50%; transform: translate(-50%, -50%); }',
    '.usagi-panel[data-place=top] { top: var(--usagi-margin-top); }',
    '.usagi-panel[data-place=bottom] { bottom: var(--usagi-margin-bottom); }',
    // In the bar beside a 3:4 picture (a screen wider than that): as wide as the bar leaves room.
    '.usagi-panel[data-place=side] { top: 50%; left: var(--usagi-margin-left);',
    '  transform: translateY(-50%); width: calc((100vw - 75vh) / 2 - var(--usagi-margin-left) - 12px); max-width: 300px;',
    '  border-width: 18px; border-image-width: 18px; padding: 8px 6px; font-size: 15px; }',
    '.usagi-panel p { margin: 0; }',
    // A passing word: a small card no wider than its words, which never hides much of the game.
    '.usagi-panel[data-look=note] { width: auto; max-width: min(92vw, 100vw - var(--usagi-margin-left) - var(--usagi-margin-right));',
    '  border-width: 18px; border-image-width: 18px; padding: 4px 12px; font-size: 16px; line-height: 1.5; }',
    // A name that a break would make hard to read again (a file's): kept whole, in small type.
    '.usagi-panel .usagi-detail { font-size: 12px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }',
    '.usagi-panel .usagi-buttons { margin-top: 14px; display: flex; gap: 12px; justify-content: center;',
    '  flex-wrap: wrap; }',
    '.usagi-panel button { font: inherit; color: #fff; background: rgb(88, 61, 27); border: 0;',
    '  border-radius: 22px; padding: 8px 22px; min-height: 44px; min-width: 44px; cursor: pointer;',
    '  touch-action: manipulation; }',
    '.usagi-panel button:active { background: rgb(130, 95, 50); }',
    // A phone on its side: the longest message still fits without scrolling.
    '@media (max-height: 480px) { .usagi-panel { font-size: 15px; line-height: 1.4; padding: 6px 16px; }',
    '  .usagi-panel .usagi-buttons { margin-top: 8px; } }'
  ].join('\n');
  document.head.appendChild(style);

  var panels = {};

  // The box the style gives, moved and sized to whole device pixels (the text may grow it by less
  // than one).
  function snap(panel) {
    var st = panel.style;
    st.left = st.top = st.right = st.bottom = st.width = st.height = st.transform = '';
    var dpr = window.devicePixelRatio || 1;
    var r = panel.getBoundingClientRect();
    if (!r.width || !r.height) return;
    var whole = function (v) { return Math.round(v * dpr) / dpr + 'px'; };
    st.transform = 'none';
    st.right = st.bottom = 'auto';
    st.left = whole(r.left);
    st.top = whole(r.top);
    st.width = whole(r.width);
    st.height = Math.ceil(r.height * dpr - 0.01) / dpr + 'px';
  }
  function snapAll() {
    Object.keys(panels).forEach(function (name) { snap(panels[name].panel); });
  }
  window.addEventListener('resize', snapAll);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', snapAll);
  // The game's font arrives after the first panel may have been laid out with another.
  if (document.fonts && document.fonts.addEventListener) document.fonts.addEventListener('loadingdone', snapAll);

  function hide(name) {
    var p = panels[name];
    if (!p) return;
    delete panels[name];
    p.panel.remove();
    if (p.veil) p.veil.remove();
  }

  function show(name, options) {
    hide(name);
    options = options || {};
    var panel = document.createElement('div');
    panel.className = 'usagi-panel';
    panel.dataset.panel = name;
    panel.dataset.place = options.place || 'centre';
    if (options.note) panel.dataset.look = 'note';
    panel.setAttribute('role', options.modal ? 'alertdialog' : 'status');
    var text = document.createElement('p');
    text.textContent = options.text || '';
    panel.appendChild(text);
    if (options.detail) {
      var detail = document.createElement('p');
      detail.className = 'usagi-detail';
      detail.textContent = options.detail;
      panel.appendChild(detail);
    }
    var buttons = options.buttons || [];
    if (buttons.length) {
      var row = document.createElement('div');
      row.className = 'usagi-buttons';
      buttons.forEach(function (b) {
        var button = document.createElement('button');
        button.type = 'button';
        button.textContent = b.label;
        button.addEventListener('click', function (e) {
          e.stopPropagation();
          if (b.onClick) b.onClick(e);
        });
        row.appendChild(button);
      });
      panel.appendChild(row);
    }
    var veil = null;
    if (options.modal) {
      veil = document.createElement('div');
      veil.className = 'usagi-veil';
      document.body.appendChild(veil);
    }
    // Touches on a panel are the panel's: the game's canvas beneath must not hear them.
    ['touchstart', 'touchend', 'pointerdown', 'pointerup', 'mousedown', 'mouseup'].forEach(function (t) {
      panel.addEventListener(t, function (e) { e.stopPropagation(); });
    });
    document.body.appendChild(panel);
    panels[name] = {panel: panel, veil: veil};
    snap(panel);
    return panel;
  }

  window.usagiPanel = {
    show: show,
    hide: hide,
    shown: function (name) { return !!panels[name]; }
  };
})();
