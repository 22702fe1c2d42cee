// Chart elements and the browser's WebGL budget. A WebGL line chart (scattergl) holds 2 WebGL
// contexts and a page gets at most 16, after which the oldest charts go blank. So chart
// elements are never re-created while they stay on the page: a chart that leaves a tree is
// kept as a spare, the next chart mounted anywhere takes a spare first, and at the end of each
// render the spares left over are released (contexts lost, then Plotly.purge).
import type { Json } from './types';

type PlotlyApi = typeof import('plotly.js-gl2d-dist-min').default;

let plotly: PlotlyApi | undefined;
let loading: Promise<PlotlyApi> | undefined;

// A page that bundles the chart library itself (the renderer's test harness) hands it over here.
export function usePlotly(library: PlotlyApi): void {
  plotly = library;
}

const chartLibrarySource = (): string | undefined =>
  document.querySelector<HTMLMetaElement>('meta[name="nh3-chart-library"]')?.content;

// Fetches the chart library's bytes into the browser's cache without running them: running it
// holds the page for seconds on a slow machine, which only a chart to draw is worth.
export function prefetchChartLibrary(): void {
  const src = chartLibrarySource();
  if (src && !plotly) fetch(src).then((r) => r.blob(), () => undefined).catch(() => undefined);
}

// The chart library, loaded once from the address the page names (meta "nh3-chart-library").
export function loadPlotly(): Promise<PlotlyApi> {
  if (plotly) return Promise.resolve(plotly);
  loading ??= new Promise<PlotlyApi>((resolve, reject) => {
    const src = chartLibrarySource();
    if (!src) {
      reject(new Error('the page names no chart library'));
      return;
    }
    const script = document.createElement('script');
    script.src = src;
    script.onload = () => {
      plotly = (window as unknown as { nh3Plotly?: PlotlyApi }).nh3Plotly;
      if (plotly) resolve(plotly);
      else reject(new Error(`${src} did not define the chart library`));
    };
    script.onerror = () => {
      loading = undefined;  // the next chart tries again
      reject(new Error(`chart library ${src} not loaded`));
    };
    document.head.appendChild(script);
  });
  return loading;
}

// The WebGL context of each canvas, noted as it is created. A canvas is never asked for its
// context afterwards: where it had none (Plotly's pick layer), that would create one and push
// the oldest live context of the page out of the budget.
const glContexts = new WeakMap<HTMLCanvasElement, WebGLRenderingContext | WebGL2RenderingContext>();
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, type: string, ...rest: unknown[]) {
  const context = (getContext as (...args: unknown[]) => RenderingContext | null).call(this, type, ...rest);
  if (context && type.includes('webgl')) glContexts.set(this, context as WebGLRenderingContext);
  return context;
} as typeof getContext;

export function webglContextOf(canvas: HTMLCanvasElement): WebGLRenderingContext | WebGL2RenderingContext | undefined {
  return glContexts.get(canvas);
}

export interface Figure {
  data?: Json;
  layout?: Json;
  config?: Json;
}

// The traces as Plotly takes them: a line whose times came as "x_ms_steps" (the first time in
// milliseconds, then the step from the time before; null for a missing time) gets them back as
// "x", milliseconds on a date axis.
export function plotlyTraces(data: Json | undefined): Json[] {
  if (!Array.isArray(data)) return [];
  return data.map((trace) => {
    if (typeof trace !== 'object' || trace === null || Array.isArray(trace) || !Array.isArray(trace.x_ms_steps))
      return trace;
    const { x_ms_steps: steps, ...rest } = trace;
    const x: (number | null)[] = new Array((steps as Json[]).length);
    let at = 0;
    let first = true;
    (steps as Json[]).forEach((step, i) => {
      if (typeof step !== 'number') {
        x[i] = null;
        return;
      }
      at = first ? step : at + step;
      first = false;
      x[i] = at;
    });
    return { ...rest, x };
  });
}

export class ChartPool {
  private spares: HTMLElement[] = [];
  private pending = new Map<HTMLElement, Figure>();
  private drawn = new WeakMap<HTMLElement, string>();  // figure last handed to Plotly, as JSON
  private live = 0;

  // A chart element for a tree: a spare, or a new one.
  take(): HTMLElement {
    const spare = this.spares.shift();
    if (spare) return spare;
    this.live += 1;
    const div = document.createElement('div');
    div.className = 'nh3-chart';
    return div;
  }

  // The chart has left its tree; it is reused or released at the next flush.
  give(div: HTMLElement): void {
    this.pending.delete(div);
    this.spares.push(div);
  }

  // Draws the figure into the chart at the next flush (in place when already drawn).
  draw(div: HTMLElement, figure: Figure): void {
    this.pending.set(div, figure);
  }

  // After the tree is in the document: releases unused spares, then draws what changed (once
  // the chart library is there).
  flush(): void {
    for (const div of this.spares.splice(0)) {
      releaseChart(div);
      this.drawn.delete(div);
      this.live -= 1;
    }
    if (this.pending.size > 0 && !plotly) {
      loadPlotly().then(() => this.flush(), (error: unknown) => console.warn(error));
      return;
    }
    const Plotly = plotly!;
    const started = performance.now();
    const drawing: Promise<unknown>[] = [];
    let created = 0;
    for (const [div, figure] of this.pending) {
      const json = JSON.stringify(figure);
      const before = this.drawn.get(div);
      if (before === json) continue;
      if (before === undefined) created += 1;
      this.drawn.set(div, json);
      drawing.push(Plotly.react(div, plotlyTraces(figure.data), figure.layout ?? {}, figure.config ?? {}));
    }
    this.pending.clear();
    // How long the charts of one answer took to draw, and how many of them were new, as a
    // performance measure "nh3-charts" (for the benchmarks and the browser's own tools).
    if (drawing.length)
      void Promise.all(drawing).then(() =>
        performance.measure('nh3-charts', { start: started, detail: { charts: drawing.length, created } }));
  }

  get count(): number {
    return this.live;
  }
}

// Gives the chart's WebGL contexts back to the browser, then lets Plotly drop the rest.
export function releaseChart(div: HTMLElement): void {
  for (const canvas of Array.from(div.querySelectorAll('canvas')))
    webglContextOf(canvas)?.getExtension('WEBGL_lose_context')?.loseContext();
  plotly?.purge(div);  // a chart never drawn has nothing to purge
  div.remove();
}
