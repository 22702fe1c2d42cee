// Builds the page once from the layout of the page description: plain elements as they are,
// components for the control kinds, and a content area for every other element with an id.
import { ChartPool } from './charts';
import { type Component, type Notify, contentArea, createComponent, isComponentKind } from './components';
import { applyStyle } from './render';
import { type ElementSpec, type Json } from './types';

const SAFE_TAG = /^[a-z][a-z0-9-]*$/;

export function buildLayout(spec: ElementSpec, notify: Notify, charts: ChartPool, components: Map<string, Component>): HTMLElement | undefined {
  if (isComponentKind(spec.tag)) {
    const component = createComponent(spec, notify);
    if (spec.id) components.set(spec.id, component);
    return component.node;
  }
  const el = document.createElement(SAFE_TAG.test(spec.tag) ? spec.tag : 'div');
  applyStyle(el, spec.style);
  if (spec.id) {
    el.id = spec.id;
    const initial: Json[] = [];
    if (spec.text) initial.push(spec.text);
    for (const child of spec.children ?? []) initial.push(child as unknown as Json);
    components.set(spec.id, contentArea(el, initial, charts));
    return el;
  }
  if (spec.text) el.appendChild(document.createTextNode(spec.text));
  for (const child of spec.children ?? []) {
    const node = buildLayout(child, notify, charts, components);
    if (node) el.appendChild(node);
  }
  return el;
}
