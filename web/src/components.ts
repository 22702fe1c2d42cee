// The control kinds of the page. Each component shows one control and holds the properties
// that reactions read and set. set() is how a reaction answer or a restored value lands and
// announces nothing; a user action (or the tick) calls notify(id, property) instead.
import TomSelect from 'tom-select/base';
import TomSelectRemoveButton from 'tom-select/plugins/remove_button/plugin.js';
import noUiSlider, { PipsMode, type API as SliderApi } from 'nouislider';

import { ChartPool } from './charts';
import { ContentView, applyStyle } from './render';
import { type ElementSpec, type Json } from './types';

TomSelect.define('remove_button', TomSelectRemoveButton);

export type Notify = (id: string, property: string) => void;

export interface Component {
  readonly node?: HTMLElement;  // none for the invisible kinds
  get(property: string): Json | undefined;
  set(property: string, value: Json): void;
  start?(): void;               // the tick: begins counting once the page has loaded
}

interface Option {
  label: string;
  value: string;
}

function options(value: Json | undefined): Option[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((o) =>
    o && typeof o === 'object' && !Array.isArray(o) && typeof o.value === 'string'
      ? [{ value: o.value, label: typeof o.label === 'string' ? o.label : o.value }]
      : [],
  );
}

function texts(value: Json | undefined): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

function host(desc: ElementSpec, className: string): HTMLElement {
  const el = document.createElement('div');
  el.className = className;
  if (desc.id) el.id = desc.id;
  applyStyle(el, desc.style);
  return el;
}

// Multi-select list: its value is the chosen values in the order they were added (tom-select
// without its caret_position plugin always appends a new choice at the end).
function multiselect(desc: ElementSpec, notify: Notify): Component {
  const node = host(desc, 'nh3-multiselect');
  const select = document.createElement('select');
  select.multiple = true;
  node.appendChild(select);
  const props = desc.props ?? {};
  const ts = new TomSelect(select, {
    options: options(props.options),
    items: texts(props.value),
    valueField: 'value',
    labelField: 'label',
    searchField: ['label'],
    placeholder: typeof props.placeholder === 'string' ? props.placeholder : '',
    hidePlaceholder: true,
    maxOptions: undefined,
    plugins: ['remove_button'],
  });
  ts.on('change', () => notify(desc.id ?? '', 'value'));
  const ensureOptions = (values: string[]) => {
    for (const v of values) if (!ts.options[v]) ts.addOption({ value: v, label: v });
  };
  // The options answered last. A chosen value outside them stays offered only while chosen.
  let listed = new Set(options(props.options).map((o) => o.value));
  return {
    node,
    get(property) {
      if (property === 'value') return [...ts.items];
      if (property === 'options') {
        return Object.values(ts.options)
          .sort((a, b) => Number(a.$order) - Number(b.$order))
          .map((o) => ({ label: String(o.label), value: String(o.value) }));
      }
      return undefined;
    },
    set(property, value) {
      if (property === 'options') {
        const list = options(value);
        const kept = [...ts.items];
        ts.clearOptions(); // keeps the chosen ones, at their old places: every listed one gets its place below
        list.forEach((o, i) => ts.addOption({ ...o, $order: i + 1 }));
        ensureOptions(kept);
        listed = new Set(list.map((o) => o.value));
        ts.refreshOptions(false);
      } else if (property === 'value') {
        const values = texts(value);
        ensureOptions(values);
        ts.setValue(values, true);
        for (const v of Object.keys(ts.options)) if (!listed.has(v) && !values.includes(v)) ts.removeOption(v, true);
      }
    },
  };
}

function textField(desc: ElementSpec, notify: Notify): Component {
  const input = document.createElement('input');
  input.type = typeof desc.props?.type === 'string' ? desc.props.type : 'text';
  if (desc.id) input.id = desc.id;
  applyStyle(input, desc.style);
  input.value = typeof desc.props?.value === 'string' ? desc.props.value : '';
  input.addEventListener('input', () => notify(desc.id ?? '', 'value'));
  return {
    node: input,
    get: (property) => (property === 'value' ? input.value : undefined),
    set(property, value) {
      if (property === 'value') input.value = typeof value === 'string' ? value : '';
    },
  };
}

function button(desc: ElementSpec, notify: Notify): Component {
  const el = document.createElement('button');
  el.type = 'button';
  if (desc.id) el.id = desc.id;
  applyStyle(el, desc.style);
  el.textContent = desc.text ?? '';
  let clicks = 0;
  el.addEventListener('click', () => {
    clicks += 1;
    notify(desc.id ?? '', 'n_clicks');
  });
  return {
    node: el,
    get: (property) => (property === 'n_clicks' ? clicks : undefined),
    set(property, value) {
      if (property === 'n_clicks' && typeof value === 'number') clicks = value;
    },
  };
}

// Slider with labelled marks; an optional tooltip below the handle (shown while it is used).
function slider(desc: ElementSpec, notify: Notify): Component {
  const props = desc.props ?? {};
  const min = Number(props.min ?? 0);
  const max = Number(props.max ?? 100);
  const step = Number(props.step ?? 1);
  const marks = new Map<number, string>();
  if (Array.isArray(props.marks))
    for (const mark of props.marks) if (Array.isArray(mark)) marks.set(Number(mark[0]), String(mark[1]));
  const node = host(desc, 'nh3-slider');
  const track = document.createElement('div');
  node.appendChild(track);
  const tooltip = props.tooltip !== null && typeof props.tooltip === 'object';
  if (tooltip) node.classList.add('nh3-tooltip-bottom');
  const clamp = (v: number) => Math.min(max, Math.max(min, Math.round((v - min) / step) * step + min));
  const api: SliderApi = noUiSlider.create(track, {
    start: clamp(Number(props.value ?? min)),
    range: { min, max },
    step,
    connect: [true, false],
    keyboardSupport: true,
    tooltips: tooltip ? { to: (v: number) => String(Math.round(v)) } : false,
    pips: { mode: PipsMode.Values, values: [...marks.keys()], density: 100, format: { to: (v: number) => marks.get(v) ?? String(v) } },
  });
  const read = () => Number(api.get(true));
  let last = read();
  api.on('change', () => {
    const value = read();
    if (value === last) return;
    last = value;
    notify(desc.id ?? '', 'value');
  });
  return {
    node,
    get: (property) => (property === 'value' ? read() : undefined),
    set(property, value) {
      if (property !== 'value' || typeof value !== 'number' || !Number.isFinite(value)) return;
      api.set(clamp(value), false);
      last = read();
    },
  };
}

// Strip of tabs; its value is the value of the selected tab (it may name no tab of the list).
function tabs(desc: ElementSpec, notify: Notify): Component {
  const node = host(desc, 'nh3-tabs');
  node.setAttribute('role', 'tablist');
  let list = options(desc.props?.tabs);
  let value: string | null = typeof desc.props?.value === 'string' ? desc.props.value : null;
  const draw = () => {
    node.replaceChildren();
    let marked = false;
    for (const tab of list) {
      const el = document.createElement('button');
      el.type = 'button';
      el.className = 'nh3-tab';
      el.setAttribute('role', 'tab');
      el.textContent = tab.label;
      const selected: boolean = !marked && tab.value === value;
      marked ||= selected;
      el.setAttribute('aria-selected', String(selected));
      el.addEventListener('click', () => {
        if (value === tab.value) return;
        value = tab.value;
        draw();
        notify(desc.id ?? '', 'value');
      });
      node.appendChild(el);
    }
  };
  draw();
  return {
    node,
    get(property) {
      if (property === 'value') return value;
      if (property === 'tabs') return list.map((t) => ({ ...t }));
      return undefined;
    },
    set(property, v) {
      if (property === 'tabs') list = options(v);
      else if (property === 'value') value = typeof v === 'string' ? v : null;
      else return;
      draw();
    },
  };
}

// Invisible; a file set into "data" is saved by the browser: {"filename", "content"} holds the
// text itself; {"filename", "url"} names where the station hands it over, which the browser
// fetches and writes to disk as it arrives, however large, without the page holding it.
function download(): Component {
  let data: Json = null;
  const save = (href: string, filename: string) => {
    const a = document.createElement('a');
    a.href = href;
    a.download = filename;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  return {
    get: (property) => (property === 'data' ? data : undefined),
    set(property, value) {
      if (property !== 'data') return;
      data = value;
      if (!value || typeof value !== 'object' || Array.isArray(value)) return;
      const { filename, content, url } = value;
      if (typeof filename !== 'string') return;
      if (typeof url === 'string') {
        save(url, filename);
      } else if (typeof content === 'string') {
        const blob = URL.createObjectURL(new Blob([content], { type: 'text/csv;charset=utf-8' }));
        save(blob, filename);
        setTimeout(() => URL.revokeObjectURL(blob), 60_000);
      }
    },
  };
}

// Invisible; holds one value for the life of the page.
function store(desc: ElementSpec): Component {
  let data: Json = desc.props?.data ?? null;
  return {
    get: (property) => (property === 'data' ? data : undefined),
    set(property, value) {
      if (property === 'data') data = value;
    },
  };
}

// Invisible; counts ticks every interval once started.
function interval(desc: ElementSpec, notify: Notify): Component {
  let count = 0;
  const every = Number(desc.props?.interval ?? 1000);
  return {
    get: (property) => (property === 'n_intervals' ? count : undefined),
    set(property, value) {
      if (property === 'n_intervals' && typeof value === 'number') count = value;
    },
    start() {
      setInterval(() => {
        count += 1;
        notify(desc.id ?? '', 'n_intervals');
      }, every);
    },
  };
}

// Any other element with an id: a content area whose "children" reactions replace.
export function contentArea(el: HTMLElement, initial: Json, charts: ChartPool): Component {
  const view = new ContentView(el, charts);
  view.render(initial);
  return {
    node: el,
    get: (property) => (property === 'children' ? view.content : undefined),
    set(property, value) {
      if (property === 'children') view.render(value);
    },
  };
}

const KINDS: Record<string, (desc: ElementSpec, notify: Notify) => Component> = {
  multiselect,
  input: textField,
  button,
  slider,
  tabs,
  download: () => download(),
  store: (desc) => store(desc),
  interval,
};

export function isComponentKind(tag: string): boolean {
  return Object.prototype.hasOwnProperty.call(KINDS, tag);
}

export function createComponent(desc: ElementSpec, notify: Notify): Component {
  return KINDS[desc.tag](desc, notify);
}
