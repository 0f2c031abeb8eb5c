// The canvas's pixels a CSS pixel, as SDL asks for it (its high-DPI window sizes the canvas's
// backing store from this, on every resize too). The game's pictures have one pixel a design point
// (768 x 1024 for its 3:4 picture); a phone's screen has two or three device pixels for each of
// those, which the pictures cannot fill and which cost the frame rate: all of a frame's drawing and
// the browser's compositing go by the canvas's pixels. So the canvas gets the device's ratio up to
// MAX_PIXELS_PER_POINT pixels a design point: the pictures lose nothing, and the text, which the game
// renders at the canvas's own scale, is still drawn at half as much again as its design size. The
// design point is the game's: the height of the canvas shows all 1024 of them, whatever its shape
// (a tall screen cuts the picture's sides, a wide one adds bars).
mergeInto(LibraryManager.library, {
  emscripten_get_device_pixel_ratio__proxy: 'sync',
  emscripten_get_device_pixel_ratio__sig: 'd',
  emscripten_get_device_pixel_ratio: function () {
    var device = (typeof devicePixelRatio === 'number' && devicePixelRatio) || 1;
    // A benchmark may set another cap (Infinity: the device's own ratio) before the game starts.
    var most = typeof usagiMaxPixelsPerPoint === 'number' ? usagiMaxPixelsPerPoint : 1.5;
    var canvas = Module.canvas, height = canvas && canvas.clientHeight;
    if (!height) return device;
    // (Half a pixel more, so that SDL's rounding down still gives the whole height.)
    return Math.min(device, (most * 1024 + 0.5) / height);
  }
});
