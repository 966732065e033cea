// Finding the view the user sees. Each of the map and the outline stays mounted, hidden, while the
// other shows, so "the map element" or "the outline element" alone may name one not on screen.

/** Selects the map element while it is shown (not kept hidden behind the outline). */
export const SHOWN_MAP = '.qv-map:not([hidden])';
/** Selects the outline element while it is shown (not kept hidden behind the map). */
export const SHOWN_OUTLINE = '.qv-outline:not([hidden])';
