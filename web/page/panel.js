// The page's own messages (the game ended, a download failed, storage trouble, the game open in
// another tab), drawn as the game draws its windows: the framed cream card, the game's font and its
// brown text, so that a player meets one look whether the engine or the page speaks.
//
//   usagiPanel.show(name, {text, buttons: [{label, onClick}],
//                          place: 'centre' | 'top' | 'bottom' | 'side' (in the bar left of a 3:4 picture;
//                                 'top' and 'bottom' go into the bar right of it where it is wide enough),
//                          modal: bool,
//                          note: bool (a small card as wide as its words, for a passing word; its text
//                                      breaks only where it holds a zero-width space),
//                          detail: [pieces] (a line in small type beneath, such as a file's name: each
//                                            piece kept whole, a break only between two)})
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
    // Where a line must wrap, it wraps between phrases (browsers that cannot find them wrap anywhere).
    '  -webkit-touch-callout: none; white-space: pre-line; word-break: auto-phrase; }',
    '.usagi-panel[data-place=centre] { top: 50%; transform: translate(-50%, -50%); }',
    '.usagi-panel[data-place=top] { top: var(--usagi-margin-top); }',
    '.usagi-panel[data-place=bottom] { bottom: var(--usagi-margin-bottom); }',
    // In the bar beside a 3:4 picture (a screen wider than that): as wide as the bar leaves room.
    '.usagi-panel[data-place=side] { top: 50%; left: var(--usagi-margin-left);',
    '  transform: translateY(-50%); width: calc((100vw - 75vh) / 2 - var(--usagi-margin-left) - 12px); max-width: 300px;',
    '  border-width: 18px; border-image-width: 18px; padding: 8px 6px; font-size: 15px; }',
    // A message placed at the top or bottom, on a screen whose bars are wide enough for it: in the
    // bar right of the 3:4 picture, where it covers neither the game nor the hint in the left one.
    '.usagi-panel[data-bar=right] { left: auto; right: var(--usagi-margin-right); transform: none;',
    '  width: calc((100vw - 75vh) / 2 - var(--usagi-margin-right) - 12px); max-width: 300px;',
    '  border-width: 18px; border-image-width: 18px; padding: 8px 6px; font-size: 15px; }',
    // The hint beside the picture gives way to a message that has to lie over it.
    '.usagi-panel[data-covered] { visibility: hidden; }',
    '.usagi-panel p { margin: 0; }',
    // A passing word: a small card no wider than its words, which never hides much of the game.
    '.usagi-panel[data-look=note] { width: max-content; max-width: min(92vw, 100vw - var(--usagi-margin-left) - var(--usagi-margin-right));',
    '  border-width: 18px; border-image-width: 18px; padding: 4px 12px; font-size: 16px; line-height: 1.5; }',
    // In the bar beside the picture it is no wider than the bar.
    '.usagi-panel[data-look=note][data-bar=right] { max-width: min(300px, (100vw - 75vh) / 2 - var(--usagi-margin-right) - 12px); }',
    '.usagi-panel[data-look=note] > p:first-child { word-break: keep-all; }',
    // A name that a break would make hard to read again (a file's): in small type, its pieces whole.
    '.usagi-panel .usagi-detail { font-size: 12px; }',
    '.usagi-panel .usagi-detail span { white-space: nowrap; }',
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

  // The narrowest room in the bar beside the game's 3:4 picture that a message is moved into (CSS
  // px): its longest line at the bar's size of text, unwrapped.
  var BAR_FOR_MESSAGE = 200;
  function findBar(panel) {
    delete panel.dataset.bar;
    var place = panel.dataset.place;
    if (place !== 'top' && place !== 'bottom') return;
    if ((window.innerWidth - 0.75 * window.innerHeight) / 2 < BAR_FOR_MESSAGE) return;
    panel.dataset.bar = 'right';
    // A notch on that side may leave the bar too narrow, or the screen too short for the text.
    if (panel.getBoundingClientRect().width < BAR_FOR_MESSAGE || panel.scrollHeight > panel.clientHeight + 1) {
      delete panel.dataset.bar;
    }
  }

  // The box the style gives, moved and sized to whole device pixels (the text may grow it by less
  // than one).
  function snap(panel) {
    var st = panel.style;
    st.left = st.top = st.right = st.bottom = st.width = st.height = st.transform = '';
    findBar(panel);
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
  // A panel in the left bar (the hint to turn the phone) that another panel lies over is hidden
  // until that one goes or moves: two cards over each other cut each other's words.
  function uncover() {
    var shown = Object.keys(panels).map(function (name) { return panels[name].panel; });
    shown.forEach(function (panel) {
      if (panel.dataset.place !== 'side') return;
      var r = panel.getBoundingClientRect();
      var covered = shown.some(function (other) {
        if (other === panel) return false;
        var o = other.getBoundingClientRect();
        return o.left < r.right && r.left < o.right && o.top < r.bottom && r.top < o.bottom;
      });
      if (covered) panel.dataset.covered = '';
      else delete panel.dataset.covered;
    });
  }
  function snapAll() {
    Object.keys(panels).forEach(function (name) { snap(panels[name].panel); });
    uncover();
  }
  window.addEventListener('resize', snapAll);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', snapAll);
  // The safe area's insets may change after the resize of a turn, or with none: two probes as
  // large as the insets (left by top, right by bottom) say when, and the panels keep clear of them.
  if (window.ResizeObserver) {
    var insets = new ResizeObserver(snapAll);
    [['left', 'top'], ['right', 'bottom']].forEach(function (edges) {
      var probe = document.createElement('div');
      probe.style.cssText = 'position:fixed;left:0;top:0;visibility:hidden;pointer-events:none;' +
        'width:env(safe-area-inset-' + edges[0] + ',0px);height:env(safe-area-inset-' + edges[1] + ',0px)';
      document.documentElement.appendChild(probe);
      insets.observe(probe);
    });
  }
  // The game's font arrives after the first panel may have been laid out with another.
  if (document.fonts && document.fonts.addEventListener) document.fonts.addEventListener('loadingdone', snapAll);

  function hide(name) {
    var p = panels[name];
    if (!p) return;
    delete panels[name];
    p.panel.remove();
    if (p.veil) p.veil.remove();
    uncover();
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
      options.detail.forEach(function (piece, i) {
        if (i) detail.appendChild(document.createElement('wbr'));
        var span = document.createElement('span');
        span.textContent = piece;
        detail.appendChild(span);
      });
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
    uncover();
    return panel;
  }

  window.usagiPanel = {
    show: show,
    hide: hide,
    shown: function (name) { return !!panels[name]; }
  };
})();
