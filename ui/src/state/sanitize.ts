/** Server answers are outside input: anything the page stores from them is shaped here first. */

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The entries of a list that are objects; a list that is not a list counts as empty. */
export function records<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isRecord) as T[]) : [];
}

/** The `data` list of a launcher API answer, with its non-object entries dropped. */
export function dataList<T>(response: unknown): T[] {
  if (!isRecord(response) || !Array.isArray(response.data)) throw new Error('unexpected answer');
  return records<T>(response.data);
}

/** A text to show: strings and numbers as they are, anything else as nothing. */
export function shownText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

export function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.map(shownText).filter((text) => text !== '') : [];
}
