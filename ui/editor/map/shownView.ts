// Finding the map element the user sees. The map view stays mounted, hidden, behind the outline of
// the same map, so "the map element" alone may name one that is not on screen.

/** Selects the map element while it is shown (not kept hidden behind the outline). */
export const SHOWN_MAP = '.qv-map:not([hidden])';
