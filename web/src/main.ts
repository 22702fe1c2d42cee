// The dashboard page: builds the layout from the page description, restores the remembered
// controls, calls the page-load reactions, then starts the tick. The chart library is fetched
// after the first content and run when the first chart is to be drawn.
import 'tom-select/dist/css/tom-select.css';
import 'nouislider/dist/nouislider.css';
import './style.css';

import { ChartPool, prefetchChartLibrary } from './charts';
import { type Component } from './components';
import { buildLayout } from './layout';
import { ReactionEngine } from './reactions';
import { recall, remember } from './storage';
import { type PageDescription, type PropertyRef } from './types';

function start(): void {
  const source = document.getElementById('page-description');
  const root = document.getElementById('root');
  if (!source || !root) return;
  const description = JSON.parse(source.textContent ?? '{}') as PageDescription;

  for (const [name, colour] of Object.entries(description.theme ?? {}))
    document.documentElement.style.setProperty(`--nh3-${name.toLowerCase()}`, colour);

  const components = new Map<string, Component>();
  const remembered = (id: string, property: string): PropertyRef | undefined =>
    description.remembered.find(([i, p]) => i === id && p === property);
  let engine: ReactionEngine | undefined;
  let chartsAhead = false;
  const changed = (id: string, property: string) => {
    const ref = remembered(id, property);
    if (ref) remember(ref, components.get(id)?.get(property));
    engine?.changed(id, property);
    // Once the first content is on the page, the chart library's bytes come in the background.
    if (id === 'tab-content' && !chartsAhead) {
      chartsAhead = true;
      prefetchChartLibrary();
    }
  };

  const page = buildLayout(description.layout, changed, new ChartPool(), components);
  if (page) root.replaceChildren(page);

  for (const ref of description.remembered) {
    const value = recall(ref);
    if (value !== undefined) components.get(ref[0])?.set(ref[1], value);
  }
  engine = new ReactionEngine(description.reactions, components, changed);
  engine.start();
  for (const component of components.values()) component.start?.();
}

start();
