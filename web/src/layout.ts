// Builds the page once from the layout of the page description: plain elements as they are,
// components for the control kinds, and a content area for every other element with an id.
import { ChartPool } from './charts';
import { type Component, type Notify, contentArea, createComponent, isComponentKind } from './components';
import { applyStyle, pageTag } from './render';
import { type ElementSpec, type Json } from './types';

export function buildLayout(desc: ElementSpec, notify: Notify, charts: ChartPool, components: Map<string, Component>): HTMLElement | undefined {
  if (isComponentKind(desc.tag)) {
    const component = createComponent(desc, notify);
    if (desc.id) components.set(desc.id, component);
    return component.node;
  }
  const el = document.createElement(pageTag(desc.tag));
  applyStyle(el, desc.style);
  if (desc.id) {
    el.id = desc.id;
    const initial: Json[] = [];
    if (desc.text) initial.push(desc.text);
    for (const child of desc.children ?? []) initial.push(child as unknown as Json);
    components.set(desc.id, contentArea(el, initial, charts));
    return el;
  }
  if (desc.text) el.appendChild(document.createTextNode(desc.text));
  for (const child of desc.children ?? []) {
    const node = buildLayout(child, notify, charts, components);
    if (node) el.appendChild(node);
  }
  return el;
}
