// Shapes of what the station sends: JSON values, element trees, the page description.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// One element of a tree (src/dashboard/element.h). tag is an HTML tag or a component kind.
export interface ElementSpec {
  tag: string;
  id?: string;
  style?: Record<string, string>;
  text?: string;
  children?: ElementSpec[];
  props?: { [key: string]: Json };
}

// What a content area shows: a text, one element, a list of them, or nothing.
export type Content = Json;

// A component property: [id, property].
export type PropertyRef = [string, string];

export interface Binding {
  name: string;
  triggers: PropertyRef[];
  reads: PropertyRef[];
  outputs: PropertyRef[];
  at_load: boolean;
}

export interface PageDescription {
  title: string;
  theme: Record<string, string>;
  layout: ElementSpec;
  reactions: Binding[];
  remembered: PropertyRef[];
}

// One output of a reaction answer.
export type Output = { value: Json } | { no_change: true };

export function isElementSpec(value: Json | undefined): value is Json & ElementSpec {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && typeof value.tag === 'string';
}

export function sameJson(a: Json | undefined, b: Json | undefined): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
