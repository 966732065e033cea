// What the main area shows, read inside the page by the application's tests and the browser's
// alike: exactly one map view or one outline on screen, inside the window, and every topic it shows
// a topic of the open map with that topic's title. The function is sent to the page whole, so it
// uses nothing from outside itself but the page and its test handle.

/**
 * Runs in the page. Answers `{ docId, shown, problems }`: the open map, the kind of each view on
 * screen ("map" or "outline"), and what is wrong (empty when the main area is as it should be).
 */
export function mainViewState() {
  const problems = [];
  const handle = window.__qvTest;
  const docId = handle?.docId ?? null;
  const main = document.querySelector('.qv-main');
  const views = main === null ? [] : [...main.querySelectorAll('.qv-map, .qv-outline')];
  // A view kept in the page but hidden (not displayed, or its contents neither laid out nor painted)
  // is not on screen; neither is one wholly outside the window.
  const displayed = (el) => {
    for (let e = el; e !== null; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (e.hidden || s.display === 'none' || s.visibility === 'hidden' || s.contentVisibility === 'hidden' || s.opacity === '0') return false;
    }
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.right > 0 && r.bottom > 0 && r.left < window.innerWidth && r.top < window.innerHeight;
  };
  const present = (el) => {
    for (let e = el; e !== null; e = e.parentElement) if (e.hidden || getComputedStyle(e).display === 'none') return false;
    return true;
  };
  const onScreen = views.filter(displayed);
  const shown = onScreen.map((v) => (v.classList.contains('qv-map') ? 'map' : 'outline'));
  // The library always has a map open once it has settled: none open is a moment between two maps.
  if (docId === null) {
    problems.push(onScreen.length > 0 ? `${onScreen.length} view(s) shown with no map open` : 'no map open');
    return { docId, shown, problems };
  }
  if (onScreen.length !== 1) problems.push(`${onScreen.length} views shown in the main area`);
  // A view laid out below or beside the window is still one too many.
  const offScreen = views.filter((v) => present(v) && !onScreen.includes(v) && getComputedStyle(v).contentVisibility !== 'hidden');
  if (offScreen.length > 0) problems.push(`${offScreen.length} more view(s) laid out outside the window`);
  const titles = new Map(handle.topics().map((t) => [t.id, t.title]));
  const flat = (s) => s.replace(/\u200b/g, '').replace(/\s+/g, ' ').trim();
  for (const [i, view] of onScreen.entries()) {
    const r = view.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) problems.push(`the ${shown[i]} has no size`);
    if (r.left < -1 || r.top < -1 || r.right > window.innerWidth + 1 || r.bottom > window.innerHeight + 1) {
      problems.push(`the ${shown[i]} lies outside the window (${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)})`);
    }
    const items =
      shown[i] === 'map'
        ? [...view.querySelectorAll('.qv-node[data-id]')].map((e) => [e.getAttribute('data-id'), e.querySelector('.qv-node__title')])
        : [...view.querySelectorAll('.qv-row[data-row]')].map((e) => [e.getAttribute('data-row'), e.querySelector('.qv-row__title')]);
    if (items.length === 0) problems.push(`the ${shown[i]} shows no topic`);
    for (const [id, title] of items) {
      if (!titles.has(id)) problems.push(`the ${shown[i]} shows ${id}, which is not in the open map`);
      else if (title !== null && flat(title.textContent ?? '') !== flat(titles.get(id))) {
        problems.push(`the ${shown[i]} shows ${JSON.stringify(title.textContent)} for ${JSON.stringify(titles.get(id))}`);
      }
    }
  }
  return { docId, shown, problems };
}
