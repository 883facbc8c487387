/* Tests only: GNOME Shell 43 has no --unsafe-mode flag, and org.gnome.Shell.Eval answers nothing
 * without it. With Eval the tests read frames, panels and menus from the shell itself. */
'use strict';

class TestAccess {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}

function init() {
    return new TestAccess();
}
