// The remembered controls: their values live in the browser's local storage and come back on
// the next page load in the same browser. Nothing else is kept.
import { type Json, type PropertyRef } from './types';

const PREFIX = 'nh3:';

function key([id, property]: PropertyRef): string {
  return `${PREFIX}${id}.${property}`;
}

export function recall(ref: PropertyRef): Json | undefined {
  try {
    const text = window.localStorage.getItem(key(ref));
    return text === null ? undefined : (JSON.parse(text) as Json);
  } catch {
    return undefined;  // storage refused or garbage: the initial value stays
  }
}

export function remember(ref: PropertyRef, value: Json | undefined): void {
  try {
    window.localStorage.setItem(key(ref), JSON.stringify(value ?? null));
  } catch {
    // storage full or refused: the value is simply not remembered
  }
}
