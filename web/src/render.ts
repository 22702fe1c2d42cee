// Turns element trees into DOM and keeps them up to date. A content area (ContentView) patches
// its DOM in place from one answer to the next: same tags at the same places keep their nodes,
// text and styles are updated, and a chart at the same place is redrawn in place with
// Plotly.react, so a tick that answers the same structure keeps the user's zoom (with the
// figure's "uirevision"). Text always goes in as text, never as markup.
import { ChartPool, type Figure } from './charts';
import { type Content, type ElementSpec, type Json, isElementSpec } from './types';

type ContentItem = ElementSpec | string;

interface Mounted {
  desc: ContentItem;
  node: Node;
  text?: Text;           // an element's own text, before its children
  children: Mounted[];
}

// The HTML tags the page's element trees use. Any other tag (script, style, iframe, ...) is drawn
// as a plain div: a tree from the server shows text and boxes, it never runs or loads anything.
const PAGE_TAGS = new Set(['div', 'span', 'p', 'h2', 'h3', 'h4', 'b', 'strong', 'small', 'code']);

export function pageTag(tag: string): string {
  return PAGE_TAGS.has(tag) ? tag : 'div';
}

// The style each chart element carries now: a spare taken by another tree drops the old one.
const chartStyles = new WeakMap<HTMLElement, Record<string, string> | undefined>();

export function applyStyle(el: HTMLElement, style: Record<string, string> | undefined, previous?: Record<string, string>): void {
  const css = el.style as unknown as Record<string, string>;
  for (const name of Object.keys(previous ?? {})) if (!style || !(name in style)) css[name] = '';
  for (const [name, value] of Object.entries(style ?? {})) if (css[name] !== value) css[name] = value;
}

// The list of specs a content value stands for (null: nothing; anything unknown: nothing).
export function contentSpecs(content: Content | undefined): ContentItem[] {
  if (content === null || content === undefined || content === '') return [];
  if (typeof content === 'string') return [content];
  if (typeof content === 'number' || typeof content === 'boolean') return [String(content)];
  if (Array.isArray(content)) return content.flatMap((item) => contentSpecs(item));
  return isElementSpec(content) ? [content as ElementSpec] : [];
}

function isChart(desc: ContentItem): boolean {
  return typeof desc !== 'string' && desc.tag === 'chart';
}

function figureOf(desc: ContentItem): Figure {
  if (typeof desc === 'string') return {};
  const props = desc.props ?? {};
  return { data: props.data as Json, layout: props.layout as Json, config: props.config as Json };
}

function mount(desc: ContentItem, charts: ChartPool): Mounted {
  if (typeof desc === 'string') return { desc, node: document.createTextNode(desc), children: [] };
  if (isChart(desc)) {
    const div = charts.take();
    if (desc.id) div.id = desc.id;
    else div.removeAttribute('id');
    applyStyle(div, desc.style, chartStyles.get(div));
    chartStyles.set(div, desc.style);
    charts.draw(div, figureOf(desc));
    return { desc, node: div, children: [] };
  }
  const el = document.createElement(pageTag(desc.tag));
  if (desc.id) el.id = desc.id;
  applyStyle(el, desc.style);
  const mounted: Mounted = { desc, node: el, children: [] };
  if (desc.text) {
    mounted.text = document.createTextNode(desc.text);
    el.appendChild(mounted.text);
  }
  for (const child of desc.children ?? []) {
    const m = mount(child, charts);
    el.appendChild(m.node);
    mounted.children.push(m);
  }
  return mounted;
}

// The chart elements of a subtree, in document order.
function chartsOf(m: Mounted, out: HTMLElement[]): void {
  if (isChart(m.desc)) out.push(m.node as HTMLElement);
  for (const child of m.children) chartsOf(child, out);
}

// The charts that the patch of old into specs will not keep in place, in document order: the
// same walk as patchList/patch below. They are handed to the pool before anything is mounted,
// so that new charts reuse them (in their order) instead of taking new WebGL contexts.
function leavingCharts(old: Mounted[], specs: ContentItem[], out: HTMLElement[]): void {
  old.forEach((m, i) => {
    const desc = specs[i];
    if (desc === undefined || !sameKind(m.desc, desc)) chartsOf(m, out);
    else if (typeof desc !== 'string' && !isChart(desc)) leavingCharts(m.children, desc.children ?? [], out);
  });
}

function sameKind(a: ContentItem, b: ContentItem): boolean {
  if (typeof a === 'string' || typeof b === 'string') return typeof a === typeof b;
  return a.tag === b.tag;
}

function patch(parent: Node, m: Mounted, desc: ContentItem, charts: ChartPool): Mounted {
  if (!sameKind(m.desc, desc)) {
    // The place is marked first: the new subtree may take charts out of the old one, the old
    // node itself included.
    const place = document.createComment('');
    parent.insertBefore(place, m.node);
    if (m.node.parentNode === parent) parent.removeChild(m.node);
    const fresh = mount(desc, charts);
    parent.replaceChild(fresh.node, place);
    return fresh;
  }
  if (typeof desc === 'string') {
    if (m.node.nodeValue !== desc) m.node.nodeValue = desc;
    return { desc, node: m.node, children: [] };
  }
  const el = m.node as HTMLElement;
  const old = m.desc as ElementSpec;
  if ((old.id ?? '') !== (desc.id ?? '')) {
    if (desc.id) el.id = desc.id;
    else el.removeAttribute('id');
  }
  applyStyle(el, desc.style, old.style);
  if (isChart(desc)) {
    chartStyles.set(el, desc.style);
    charts.draw(el, figureOf(desc));
    return { desc, node: el, children: [] };
  }
  const patched: Mounted = { desc, node: el, children: [] };
  if (desc.text) {
    if (m.text) {
      if (m.text.nodeValue !== desc.text) m.text.nodeValue = desc.text;
      patched.text = m.text;
    } else {
      patched.text = document.createTextNode(desc.text);
      el.insertBefore(patched.text, el.firstChild);
    }
  } else if (m.text) {
    el.removeChild(m.text);
  }
  patched.children = patchList(el, m.children, desc.children ?? [], charts);
  return patched;
}

function patchList(parent: Node, old: Mounted[], specs: ContentItem[], charts: ChartPool): Mounted[] {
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
