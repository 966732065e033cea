// Finding the map element the user sees. The map stays mounted, hidden, while the outline shows, so
// "the map element" alone may name a map that is not on screen.

/** Selects the map element while it is shown (not kept hidden behind the outline). */
export const SHOWN_MAP = '.qv-map:not([hidden])';
