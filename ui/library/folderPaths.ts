// Folder paths of the library: folder names under "Maps" joined with "/", the empty text for the
// top level. The native side checks every path; these helpers only take paths apart and re-base them.

/** The path is `base` or lies inside it. */
export const under = (path: string, base: string): boolean => path === base || path.startsWith(`${base}/`);
/** The folder that holds the path; the top level for a top-level folder. */
export const parentOf = (path: string): string => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
/** The folder's own name. */
export const lastPart = (path: string): string => path.slice(path.lastIndexOf('/') + 1);
export const joinPath = (dir: string, name: string): string => (dir === '' ? name : `${dir}/${name}`);
/** The path (which is `from` or lies inside it) moved along with `from` to `to`. */
export const rebase = (path: string, from: string, to: string): string =>
  path === from ? to : joinPath(to, path.slice(from.length + 1));
/** Number of folder names in the path; 0 for the top level. */
export const depthOf = (path: string): number => (path === '' ? 0 : path.split('/').length);
