// The map file: the one stored form of a map. The writer turns a document into its JSON text; the
// reader checks a text, repairs what it safely can and keeps every key it does not know; the title
// search finds the titles in a file's bytes before it is parsed. Each lives in a module of its own;
// this is what the rest of the page uses of them.
export {
  MAP_APP,
  MAP_FORMAT,
  MAX_DEPTH,
  MapFileError,
  TopicCapError,
  type ConversationArchive,
  type JsonRecord,
  type LoadedMap,
  type ViewHints,
  type ViewMode,
  type WriteOptions,
  type ZoomHint,
} from './mapFileFormat';
export { mapFilePieces, writeMapFile } from './mapFileWriter';
export {
  isImageDataUrl,
  loadedMapOf,
  readMapFile,
  readMapFileInSlices,
  readMapValueSteps,
  readPartsSteps,
  type ArrivedParts,
  type MapParts,
  type PartsOptions,
  type TopicRepairs,
} from './mapFileReader';
export { firstLine, retitleMapText, titleOfMapText } from './mapFileText';
export { writtenTitleSearch } from './writtenTitles';
