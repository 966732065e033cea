// Key handlers of the modal surfaces (dialogs, menus, the tour), offered every key press before the
// keymap: the surface opened last is asked first, and the first that consumes the key ends it. A
// page-long handler (the settings page's) can sit at the end, behind every surface opened later.

/** Answers true when it consumed the key. */
export type KeyLayer = (event: KeyboardEvent) => boolean;

/** Puts the handler in front of all others; the returned function removes it (once). */
export function pushKeyLayer(layer: KeyLayer): () => void {
  return addLayer(layer, 'front');
}

/** Puts the handler behind all others, present and future; the returned function removes it (once). */
export function appendKeyLayer(layer: KeyLayer): () => void {
  return addLayer(layer, 'back');
}

function addLayer(layer: KeyLayer, where: 'front' | 'back'): () => void {
  const entry = { layer };
  if (where === 'front') layers.unshift(entry);
  else layers.push(entry);
  return () => {
    const at = layers.indexOf(entry);
    if (at >= 0) layers.splice(at, 1);
  };
}

/** Offers the key to the layers, newest first; true when one consumed it. */
export function handleKeyInLayers(event: KeyboardEvent): boolean {
  // A copy: a handler may close its surface (and so remove itself) while handling the key.
  for (const { layer } of [...layers]) {
    if (layer(event)) return true;
  }
  return false;
}

export function keyLayerCount(): number {
  return layers.length;
}

// Entries are objects so that the same function pushed twice is removed by its own entry.
const layers: { readonly layer: KeyLayer }[] = [];
