// Turns element trees into DOM and keeps them up to date. A content area (ContentView) patches
// its DOM in place from one answer to the next: same tags at the same places keep their nodes,
// text and styles are updated, and a chart at the same place is redrawn in place with
// Plotly.react, so a tick that answers the same structure keeps the user's zoom (with the
// figure's "uirevision"). Text always goes in as text, never as markup.
import { ChartPool, type Figure } from './charts';
import { type Content, type ElementSpec, type Json, isElementSpec } from './types';

type Spec = ElementSpec | string;

interface Mounted {
  spec: Spec;
  node: Node;
  text?: Text;           // an element's own text, before its children
  children: Mounted[];
}

const SAFE_TAG = /^[a-z][a-z0-9-]*$/;

// The style each chart element carries now: a spare taken by another tree drops the old one.
const chartStyles = new WeakMap<HTMLElement, Record<string, string> | undefined>();

export function applyStyle(el: HTMLElement, style: Record<string, string> | undefined, previous?: Record<string, string>): void {
  const css = el.style as unknown as Record<string, string>;
  for (const name of Object.keys(previous ?? {})) if (!style || !(name in style)) css[name] = '';
  for (const [name, value] of Object.entries(style ?? {})) if (css[name] !== value) css[name] = value;
}

// The list of specs a content value stands for (null: nothing; anything unknown: nothing).
export function contentSpecs(content: Content | undefined): Spec[] {
  if (content === null || content === undefined || content === '') return [];
  if (typeof content === 'string') return [content];
  if (typeof content === 'number' || typeof content === 'boolean') return [String(content)];
  if (Array.isArray(content)) return content.flatMap((item) => contentSpecs(item));
  return isElementSpec(content) ? [content as ElementSpec] : [];
}

function isChart(spec: Spec): boolean {
  return typeof spec !== 'string' && spec.tag === 'chart';
}

function figureOf(spec: Spec): Figure {
  if (typeof spec === 'string') return {};
  const props = spec.props ?? {};
  return { data: props.data as Json, layout: props.layout as Json, config: props.config as Json };
}

function mount(spec: Spec, charts: ChartPool): Mounted {
  if (typeof spec === 'string') return { spec, node: document.createTextNode(spec), children: [] };
  if (isChart(spec)) {
    const div = charts.take();
    if (spec.id) div.id = spec.id;
    else div.removeAttribute('id');
    applyStyle(div, spec.style, chartStyles.get(div));
    chartStyles.set(div, spec.style);
    charts.draw(div, figureOf(spec));
    return { spec, node: div, children: [] };
  }
  const el = document.createElement(SAFE_TAG.test(spec.tag) ? spec.tag : 'div');
  if (spec.id) el.id = spec.id;
  applyStyle(el, spec.style);
  const mounted: Mounted = { spec, node: el, children: [] };
  if (spec.text) {
    mounted.text = document.createTextNode(spec.text);
    el.appendChild(mounted.text);
  }
  for (const child of spec.children ?? []) {
    const m = mount(child, charts);
    el.appendChild(m.node);
    mounted.children.push(m);
  }
  return mounted;
}

// The chart elements of a subtree, in document order.
function chartsOf(m: Mounted, out: HTMLElement[]): void {
  if (isChart(m.spec)) out.push(m.node as HTMLElement);
  for (const child of m.children) chartsOf(child, out);
}

// The charts that the patch of old into specs will not keep in place, in document order: the
// same walk as patchList/patch below. They are handed to the pool before anything is mounted,
// so that new charts reuse them (in their order) instead of taking new WebGL contexts.
function leavingCharts(old: Mounted[], specs: Spec[], out: HTMLElement[]): void {
  old.forEach((m, i) => {
    const spec = specs[i];
    if (spec === undefined || !sameKind(m.spec, spec)) chartsOf(m, out);
    else if (typeof spec !== 'string' && !isChart(spec)) leavingCharts(m.children, spec.children ?? [], out);
  });
}

function sameKind(a: Spec, b: Spec): boolean {
  if (typeof a === 'string' || typeof b === 'string') return typeof a === typeof b;
  return a.tag === b.tag;
}

function patch(parent: Node, m: Mounted, spec: Spec, charts: ChartPool): Mounted {
  if (!sameKind(m.spec, spec)) {
    // The place is marked first: the new subtree may take charts out of the old one, the old
    // node itself included.
    const place = document.createComment('');
    parent.insertBefore(place, m.node);
    if (m.node.parentNode === parent) parent.removeChild(m.node);
    const fresh = mount(spec, charts);
    parent.replaceChild(fresh.node, place);
    return fresh;
  }
  if (typeof spec === 'string') {
    if (m.node.nodeValue !== spec) m.node.nodeValue = spec;
    return { spec, node: m.node, children: [] };
  }
  const el = m.node as HTMLElement;
  const old = m.spec as ElementSpec;
  if ((old.id ?? '') !== (spec.id ?? '')) {
    if (spec.id) el.id = spec.id;
    else el.removeAttribute('id');
  }
  applyStyle(el, spec.style, old.style);
  if (isChart(spec)) {
    chartStyles.set(el, spec.style);
    charts.draw(el, figureOf(spec));
    return { spec, node: el, children: [] };
  }
  const patched: Mounted = { spec, node: el, children: [] };
  if (spec.text) {
    if (m.text) {
      if (m.text.nodeValue !== spec.text) m.text.nodeValue = spec.text;
      patched.text = m.text;
    } else {
      patched.text = document.createTextNode(spec.text);
      el.insertBefore(patched.text, el.firstChild);
    }
  } else if (m.text) {
    el.removeChild(m.text);
  }
  patched.children = patchList(el, m.children, spec.children ?? [], charts);
  return patched;
}

function patchList(parent: Node, old: Mounted[], specs: Spec[], charts: ChartPool): Mounted[] {
  const result: Mounted[] = [];
  for (const m of old.slice(specs.length)) if (m.node.parentNode === parent) parent.removeChild(m.node);
  for (let i = 0; i < specs.length; i++) {
    if (i < old.length) {
      result.push(patch(parent, old[i], specs[i], charts));
    } else {
      const m = mount(specs[i], charts);
      parent.appendChild(m.node);
      result.push(m);
    }
  }
  return result;
}

// The content of one area of the page ("tab-content", "broker-state", ...).
export class ContentView {
  private mounted: Mounted[] = [];
  private current: Content = null;

  constructor(private readonly host: HTMLElement, private readonly charts: ChartPool) {}

  get content(): Content {
    return this.current;
  }

  render(content: Content): void {
    this.current = content;
    const specs = contentSpecs(content);
    const leaving: HTMLElement[] = [];
    leavingCharts(this.mounted, specs, leaving);
    for (const div of leaving) this.charts.give(div);
    this.mounted = patchList(this.host, this.mounted, specs, this.charts);
    this.charts.flush();
  }
}
