// File names taken apart the same way everywhere: by the native shell's paths, a dropped file's
// name and a browser download's. Nothing here touches a file.

/** The text after the last "/" or "\". */
export function baseName(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(i + 1);
}

/** `baseName` without its last extension. */
export function baseStem(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot >= 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}

/** The lower-cased text after the last "." of the file name; "" when there is none. */
export function extOf(name: string): string {
  const base = baseName(name);
  const dot = base.lastIndexOf('.');
  return dot < 0 ? '' : base.slice(dot + 1).toLowerCase();
}

/** The image files a map can take in, by their extension. */
export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'bmp'] as const;

/** The media type a file's name stands for. */
export function imageMimeOf(name: string): string {
  const ext = extOf(name);
  if (ext === '') return 'image/png';
  if (ext === 'jpg' || ext === 'jpeg') return 'image/jpeg';
  return `image/${ext}`;
}
